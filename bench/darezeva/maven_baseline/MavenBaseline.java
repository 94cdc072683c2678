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
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.util.ArrayList;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.Collections;
import java.util.List;
import org.apache.maven.repository.internal.MavenRepositorySystemUtils;
import org.apache.maven.wagon.Wagon;
import org.apache.maven.wagon.providers.file.FileWagon;
import org.eclipse.aether.DefaultRepositorySystemSession;
import org.eclipse.aether.RepositorySystem;
import org.eclipse.aether.artifact.Artifact;
import org.eclipse.aether.artifact.DefaultArtifact;
import org.eclipse.aether.collection.CollectRequest;
import org.eclipse.aether.connector.basic.BasicRepositoryConnectorFactory;
import org.eclipse.aether.graph.Dependency;
import org.eclipse.aether.impl.DefaultServiceLocator;
import org.eclipse.aether.repository.LocalRepository;
import org.eclipse.aether.repository.RemoteRepository;
import org.eclipse.aether.repository.RepositoryPolicy;
import org.eclipse.aether.resolution.ArtifactResult;
import org.eclipse.aether.resolution.DependencyRequest;
import org.eclipse.aether.resolution.DependencyResult;
import org.eclipse.aether.spi.connector.RepositoryConnectorFactory;
import org.eclipse.aether.spi.connector.transport.TransporterFactory;
import org.eclipse.aether.transport.wagon.WagonConfigurator;
import org.eclipse.aether.transport.wagon.WagonProvider;
import org.eclipse.aether.transport.wagon.WagonTransporterFactory;
import org.eclipse.aether.util.artifact.JavaScopes;
import org.eclipse.aether.util.filter.DependencyFilterUtils;

public final class MavenBaseline {
  // Maven's lib folder has the wagon transport only; its provider needs no container here.
  public static final class FileWagonProvider implements WagonProvider {
    @Override
    public Wagon lookup(String roleHint) {
      return "file".equals(roleHint) ? new FileWagon() : null;
    }

    @Override
    public void release(Wagon wagon) {}
  }

  public static final class NoWagonConfigurator implements WagonConfigurator {
    @Override
    public void configure(Wagon wagon, Object configuration) {}
  }

  // The calling thread's processor time: the JVM's process time moves in clock ticks here,
  // too coarse for a resolve, and collecting over files already local runs on this thread.
  private static long cpuMicros() {
    return ManagementFactory.getThreadMXBean().getCurrentThreadCpuTime() / 1000;
  }

  private static long nowMicros() {
    return ChronoUnit.MICROS.between(Instant.EPOCH, Instant.now());
  }

  public static void main(String[] args) throws Exception {
    final long entered = nowMicros();
    final File repository = new File(args[0]);
    final File local = new File(args[1]);
    final String root = args[2];
    final int runs = Integer.parseInt(args[3]);
    System.out.println("jvm_start_us " + (entered - Long.parseLong(args[4])));

    final DefaultServiceLocator locator = MavenRepositorySystemUtils.newServiceLocator();
    locator.addService(RepositoryConnectorFactory.class, BasicRepositoryConnectorFactory.class);
    locator.addService(TransporterFactory.class, WagonTransporterFactory.class);
    locator.addService(WagonProvider.class, FileWagonProvider.class);
    locator.addService(WagonConfigurator.class, NoWagonConfigurator.class);
    locator.setErrorHandler(
        new DefaultServiceLocator.ErrorHandler() {
          @Override
          public void serviceCreationFailed(Class<?> type, Class<?> impl, Throwable exception) {
            throw new IllegalStateException("cannot create " + impl.getName(), exception);
          }
        });
    final RepositorySystem system = locator.getService(RepositorySystem.class);
    // The repository has no checksum files.
    final RemoteRepository remote =
        new RemoteRepository.Builder("debian", "default", repository.toURI().toString())
            .setPolicy(
                new RepositoryPolicy(
                    true, RepositoryPolicy.UPDATE_POLICY_NEVER, RepositoryPolicy.CHECKSUM_POLICY_IGNORE))
            .build();

    if (root.startsWith("@")) {
      final List<String> roots = new ArrayList<>();
      for (String line : Files.readAllLines(new File(root.substring(1)).toPath())) {
        if (!line.isBlank()) roots.add(line.strip());
      }
      for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < roots.size(); ++i) {
          final long start = nowMicros();
          final long cpuStart = cpuMicros();
          boolean failed = false;
          try {
            resolve(system, local, remote, roots.get(i));
          } catch (Exception e) {
            failed = true;
          }
          final long cpu = cpuMicros() - cpuStart;
          System.out.println("root_us " + run + " " + i + " " + (nowMicros() - start));
          System.out.println("root_cpu_us " + run + " " + i + " " + cpu);
          if (failed) System.out.println("root_failed " + run + " " + i);
        }
      }
      return;
    }

    List<ArtifactResult> last = Collections.emptyList();
    for (int run = 0; run < runs; ++run) {
      final long start = nowMicros();
      final long cpuStart = cpuMicros();
      final DependencyResult result = resolve(system, local, remote, root);
      final long cpu = cpuMicros() - cpuStart;
      System.out.println("run_us " + (nowMicros() - start));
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
    final DefaultRepositorySystemSession session = MavenRepositorySystemUtils.newSession();
    session.setOffline(true);
    // Offline, only "file:" repositories may still be read.
    session.setConfigProperty("aether.offline.protocols", "file");
    session.setLocalRepositoryManager(
        system.newLocalRepositoryManager(session, new LocalRepository(local)));
    final CollectRequest collect =
        new CollectRequest(
            new Dependency(new DefaultArtifact(root), JavaScopes.COMPILE),
            Collections.singletonList(remote));
    final DependencyRequest request =
        new DependencyRequest(collect, DependencyFilterUtils.classpathFilter(JavaScopes.RUNTIME));
    return system.resolveDependencies(session, request);
  }
}
