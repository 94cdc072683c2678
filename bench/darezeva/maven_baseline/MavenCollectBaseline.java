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
import java.io.File;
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
import org.eclipse.aether.collection.CollectResult;
import org.eclipse.aether.graph.DependencyNode;
import org.eclipse.aether.util.graph.visitor.PreorderNodeListGenerator;
import org.eclipse.aether.connector.basic.BasicRepositoryConnectorFactory;
import org.eclipse.aether.graph.Dependency;
import org.eclipse.aether.impl.DefaultServiceLocator;
import org.eclipse.aether.repository.LocalRepository;
import org.eclipse.aether.repository.RemoteRepository;
import org.eclipse.aether.repository.RepositoryPolicy;
import org.eclipse.aether.spi.connector.RepositoryConnectorFactory;
import org.eclipse.aether.spi.connector.transport.TransporterFactory;
import org.eclipse.aether.transport.wagon.WagonConfigurator;
import org.eclipse.aether.transport.wagon.WagonProvider;
import org.eclipse.aether.transport.wagon.WagonTransporterFactory;
import org.eclipse.aether.util.artifact.JavaScopes;

public final class MavenCollectBaseline {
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

    List<DependencyNode> last = Collections.emptyList();
    for (int run = 0; run < runs; ++run) {
      final long start = nowMicros();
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
      final CollectResult result = system.collectDependencies(session, collect);
      System.out.println("run_us " + (nowMicros() - start));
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
