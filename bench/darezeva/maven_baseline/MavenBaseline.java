// Maven's own resolver library resolving one root offline over a "file:" repository:
// the baseline of the resolve benchmark. Compiled and run by that benchmark against the
// jars of the installed Maven.
//
// Arguments: the repository folder, an empty local repository folder, "group:name:version",
// the number of runs, and the launch time of the JVM in microseconds since the epoch.
// Prints "jvm_start_us N" (launch to main), one "run_us N" per collect+resolve run (each in
// a new session: the first fills the local repository, the rest find it there) followed by
// its "run_cpu_us N" (processor time of the resolving thread), then one
// "module group:name version" per resolved artifact of the last run.
//
// Corpus mode: "@file" instead of the root, the file holding one "group:name:version" a
// line; each run then resolves every root in turn, each in a new session, and prints one
// "root_us RUN INDEX N" and one "root_cpu_us RUN INDEX N" per root (INDEX from 0 in file
// order) and "root_failed RUN INDEX"
// after a root whose resolution raised (its time is printed all the same). The first
// runs warm the JVM and fill the local repository across the whole corpus.
import java.io.File;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.eclipse.aether.RepositorySystem;
import org.eclipse.aether.artifact.Artifact;
import org.eclipse.aether.artifact.DefaultArtifact;
import org.eclipse.aether.collection.CollectRequest;
import org.eclipse.aether.graph.Dependency;
import org.eclipse.aether.repository.RemoteRepository;
import org.eclipse.aether.resolution.ArtifactResult;
import org.eclipse.aether.resolution.DependencyRequest;
import org.eclipse.aether.resolution.DependencyResult;
import org.eclipse.aether.util.artifact.JavaScopes;
import org.eclipse.aether.util.filter.DependencyFilterUtils;

public final class MavenBaseline {
  public static void main(String[] args) throws Exception {
    final long entered = BaselineRepositorySystem.nowMicros();
    final BaselineRepositorySystem.Arguments arguments =
        BaselineRepositorySystem.started(args, entered);
    final File local = arguments.local;
    final String root = arguments.root;
    final int runs = arguments.runs;
    final RepositorySystem system = BaselineRepositorySystem.newSystem();
    final RemoteRepository remote = BaselineRepositorySystem.fileRepository(arguments.repository);

    if (root.startsWith("@")) {
      final List<String> roots = new ArrayList<>();
      for (String line : Files.readAllLines(new File(root.substring(1)).toPath())) {
        if (!line.isBlank()) roots.add(line.strip());
      }
      for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < roots.size(); ++i) {
          final long start = BaselineRepositorySystem.nowMicros();
          final long cpuStart = BaselineRepositorySystem.cpuMicros();
          boolean failed = false;
          try {
            resolve(system, local, remote, roots.get(i));
          } catch (Exception e) {
            failed = true;
          }
          final long cpu = BaselineRepositorySystem.cpuMicros() - cpuStart;
          final long wall = BaselineRepositorySystem.nowMicros() - start;
          System.out.println("root_us " + run + " " + i + " " + wall);
          System.out.println("root_cpu_us " + run + " " + i + " " + cpu);
          if (failed) System.out.println("root_failed " + run + " " + i);
        }
      }
      return;
    }

    List<ArtifactResult> last = Collections.emptyList();
    for (int run = 0; run < runs; ++run) {
      final long start = BaselineRepositorySystem.nowMicros();
      final long cpuStart = BaselineRepositorySystem.cpuMicros();
      final DependencyResult result = resolve(system, local, remote, root);
      final long cpu = BaselineRepositorySystem.cpuMicros() - cpuStart;
      System.out.println("run_us " + (BaselineRepositorySystem.nowMicros() - start));
      System.out.println("run_cpu_us " + cpu);
      last = result.getArtifactResults();
    }
    for (ArtifactResult r : last) {
      final Artifact a = r.getArtifact();
      System.out.println("module " + a.getGroupId() + ":" + a.getArtifactId() + " " + a.getVersion());
    }
  }

  // One collect+resolve of `root` in a new offline session.
  private static DependencyResult resolve(
      RepositorySystem system, File local, RemoteRepository remote, String root)
      throws Exception {
    final CollectRequest collect =
        new CollectRequest(
            new Dependency(new DefaultArtifact(root), JavaScopes.COMPILE),
            Collections.singletonList(remote));
    final DependencyRequest request =
        new DependencyRequest(collect, DependencyFilterUtils.classpathFilter(JavaScopes.RUNTIME));
    return system.resolveDependencies(
        BaselineRepositorySystem.offlineSession(system, local), request);
  }
}
