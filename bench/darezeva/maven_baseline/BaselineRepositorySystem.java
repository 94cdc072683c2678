// What the baseline programs of this folder share: Maven's resolver library set up to read
// a "file:" repository offline, new sessions over a local repository, and the clocks they
// print. Compiled together with each program (javac finds it on the source path).
import java.io.File;
import java.lang.management.ManagementFactory;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import org.apache.maven.repository.internal.MavenRepositorySystemUtils;
import org.apache.maven.wagon.Wagon;
import org.apache.maven.wagon.providers.file.FileWagon;
import org.eclipse.aether.DefaultRepositorySystemSession;
import org.eclipse.aether.RepositorySystem;
import org.eclipse.aether.connector.basic.BasicRepositoryConnectorFactory;
import org.eclipse.aether.impl.DefaultServiceLocator;
import org.eclipse.aether.repository.LocalRepository;
import org.eclipse.aether.repository.RemoteRepository;
import org.eclipse.aether.repository.RepositoryPolicy;
import org.eclipse.aether.spi.connector.RepositoryConnectorFactory;
import org.eclipse.aether.spi.connector.transport.TransporterFactory;
import org.eclipse.aether.transport.wagon.WagonConfigurator;
import org.eclipse.aether.transport.wagon.WagonProvider;
import org.eclipse.aether.transport.wagon.WagonTransporterFactory;

final class BaselineRepositorySystem {
  private BaselineRepositorySystem() {}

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

  // The arguments every program starts with: the repository folder, an empty local
  // repository folder, the root ("group:name:version", or "@file" where a program reads a
  // corpus), the number of runs; the last argument is the JVM's launch time.
  static final class Arguments {
    final File repository;
    final File local;
    final String root;
    final int runs;

    private Arguments(String[] args) {
      repository = new File(args[0]);
      local = new File(args[1]);
      root = args[2];
      runs = Integer.parseInt(args[3]);
    }
  }

  // The arguments of `args`, after printing "jvm_start_us N": from the launch time to
  // `entered`, the time main was entered.
  static Arguments started(String[] args, long entered) {
    final Arguments arguments = new Arguments(args);
    System.out.println("jvm_start_us " + (entered - Long.parseLong(args[4])));
    return arguments;
  }

  // The repository system with the basic connector over the file wagon; a service that
  // cannot be created raises instead of being left out.
  static RepositorySystem newSystem() {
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
    return locator.getService(RepositorySystem.class);
  }

  // The remote repository of the folder `repository`, never updated; it has no checksum
  // files.
  static RemoteRepository fileRepository(File repository) {
    return new RemoteRepository.Builder("debian", "default", repository.toURI().toString())
        .setPolicy(
            new RepositoryPolicy(
                true, RepositoryPolicy.UPDATE_POLICY_NEVER, RepositoryPolicy.CHECKSUM_POLICY_IGNORE))
        .build();
  }

  // A new offline session over the local repository `local`.
  static DefaultRepositorySystemSession offlineSession(RepositorySystem system, File local) {
    final DefaultRepositorySystemSession session = MavenRepositorySystemUtils.newSession();
    session.setOffline(true);
    // Offline, only "file:" repositories may still be read.
    session.setConfigProperty("aether.offline.protocols", "file");
    session.setLocalRepositoryManager(
        system.newLocalRepositoryManager(session, new LocalRepository(local)));
    return session;
  }

  static long nowMicros() {
    return ChronoUnit.MICROS.between(Instant.EPOCH, Instant.now());
  }

  // The calling thread's processor time: the JVM's process time moves in clock ticks here,
  // too coarse for a resolve, and collecting over files already local runs on this thread.
  static long cpuMicros() {
    return ManagementFactory.getThreadMXBean().getCurrentThreadCpuTime() / 1000;
  }
}
