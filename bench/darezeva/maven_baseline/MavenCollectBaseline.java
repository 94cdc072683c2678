// Maven's own resolver library collecting the dependency graph of one root offline over a
// "file:" repository of POMs only: the baseline of the scale benchmark, which measures
// our resolution (no artifact download) against the library's collection of the same
// graph. Compiled and run by that benchmark against the jars of the installed Maven.
//
// Arguments: the repository folder, an empty local repository folder, "group:name:version",
// the number of runs, and the launch time of the JVM in microseconds since the epoch.
// Prints "jvm_start_us N" (launch to main), one "run_us N" per collection (each in a new
// session: the first fills the local repository, the rest find it there), then one
// "module group:name version" per node of the last run's graph after conflict resolution.
import java.util.Collections;
import java.util.List;
import org.eclipse.aether.RepositorySystem;
import org.eclipse.aether.artifact.Artifact;
import org.eclipse.aether.artifact.DefaultArtifact;
import org.eclipse.aether.collection.CollectRequest;
import org.eclipse.aether.collection.CollectResult;
import org.eclipse.aether.graph.Dependency;
import org.eclipse.aether.graph.DependencyNode;
import org.eclipse.aether.repository.RemoteRepository;
import org.eclipse.aether.util.artifact.JavaScopes;
import org.eclipse.aether.util.graph.visitor.PreorderNodeListGenerator;

public final class MavenCollectBaseline {
  public static void main(String[] args) throws Exception {
    final long entered = BaselineRepositorySystem.nowMicros();
    final BaselineRepositorySystem.Arguments arguments =
        BaselineRepositorySystem.started(args, entered);
    final RepositorySystem system = BaselineRepositorySystem.newSystem();
    final RemoteRepository remote = BaselineRepositorySystem.fileRepository(arguments.repository);

    List<DependencyNode> last = Collections.emptyList();
    for (int run = 0; run < arguments.runs; ++run) {
      final long start = BaselineRepositorySystem.nowMicros();
      final CollectRequest collect =
          new CollectRequest(
              new Dependency(new DefaultArtifact(arguments.root), JavaScopes.COMPILE),
              Collections.singletonList(remote));
      final CollectResult result =
          system.collectDependencies(
              BaselineRepositorySystem.offlineSession(system, arguments.local), collect);
      System.out.println("run_us " + (BaselineRepositorySystem.nowMicros() - start));
      final PreorderNodeListGenerator nodes = new PreorderNodeListGenerator();
      result.getRoot().accept(nodes);
      last = nodes.getNodes();
    }
    for (DependencyNode node : last) {
      final Artifact a = node.getArtifact();
      System.out.println("module " + a.getGroupId() + ":" + a.getArtifactId() + " " + a.getVersion());
    }
  }
}
