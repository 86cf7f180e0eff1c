#include "ui/startup.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "capture/capture_paths.h"
#include "capture/files/cycle_file_io.h"
#include "capture/img_tools.h"
#include "common/cpu_meter.h"
#include "platform/platform_services.h"
#include "platform/process_memory.h"
#include "platform/single_instance.h"
#include "platform/startup_arguments.h"
#include "platform/taskbar.h"
#include "platform/termination.h"
#include "platform/url_scheme.h"
#include "session/gs.h"
#include "storage/file_lock.h"
#include "storage/local_box.h"
#include "ui/app_assets.h"
#include "ui/initializer.h"
#include "ui/my_app.h"
#include "ui/network_setup.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"

namespace quillmar::ui {
namespace {

constexpr std::string_view kBoxName = "db";

// A file-system error names a path or two; longer details are cut.
constexpr qsizetype kMaxDetailChars = 1000;

FatalMessageHook& fatalMessageHook() {
    static FatalMessageHook hook;
    return hook;
}

QString documentsPath(DocumentsFolder& documents) {
    QString path;
    documents.locate([&path](const QString& found) { path = found; });
    return path;
}

// Start-up step 3 and the window step: centred for its size, shown, focused, 410 x 380.
void showWindow(MyApp& frame, WindowActivator& activator) {
    frame.centreOnPointerScreen();
    activator.show(frame);
    activator.focus(frame);
    frame.setMinimumSize(MyApp::kWindowSize);
    frame.resize(MyApp::kWindowSize);
}

// The processor time of each metered step, for quillmar-footprint and other profiles: written at
// the end of a run to the file QUILLMAR_CPU_PROFILE names, when it names one.
void writeCpuProfile() {
    const QString path = qEnvironmentVariable("QUILLMAR_CPU_PROFILE");
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QByteArray::fromStdString(cpuMeterReport()));
    }
}

}  // namespace

Result<std::unique_ptr<LocalBox>> openClientBox(const QString& folder) {
    return LocalBox::open(kBoxName, std::filesystem::path(folder.toStdU16String()));
}

bool clientFolderInUse(const QString& folder) {
    const Result<BoxPaths> paths =
        BoxPaths::make(kBoxName, std::filesystem::path(folder.toStdU16String()));
    return paths && FileLock::isHeld(paths->lock);
}

QString boxOpenFailureText(const std::string& detail) {
    return QStringLiteral(
               "Quillmar başlatılamadı: oturum bilgilerinin tutulduğu dosya açılamadı.\n\n"
               "Quillmar'ın başka bir kopyası yanıt vermiyor olabilir, belgeler klasörünüzdeki "
               "\"quillmar\" klasörüne yazılamıyor olabilir ya da dosya onarılamayacak kadar "
               "bozulmuş olabilir. Hiçbir dosya silinmedi.\n\nAyrıntı: ") +
           displayText(QString::fromStdString(detail), kMaxDetailChars);
}

void setFatalMessageHook(FatalMessageHook hook) {
    fatalMessageHook() = std::move(hook);
}

void showFatalMessage(const QString& text) {
    if (fatalMessageHook()) {
        fatalMessageHook()(text);
        return;
    }
    // The detail names paths and the system's own error text: shown as plain text only.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmar"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int runClient(int argc, char** argv) {
    returnLargeFreesToTheSystem();
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // A link as the first argument never reaches Qt, nor does anything after it. On Windows Qt
    // builds arguments() from GetCommandLineW() and ignores argv, unless argc/argv differ from the
    // C runtime's __argc/__argv; the shortened argc always differs, so Qt then uses only what it
    // is given here. Its own options (-platform, -platformpluginpath, -plugin) are read from this
    // argv on every system.
    StartupArguments arguments = splitStartupArguments(argc, argv);
    QApplication application(arguments.qtArgc, arguments.qtArgv);
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setApplicationVersion(currentVersion());
    QApplication::setDesktopFileName(QStringLiteral("quillmar"));
    initAssets();

    const QString initialUrl =
        arguments.link ? startupLinkText(*arguments.link) : startupUrl(QApplication::arguments());
    PlatformServices platform = createPlatformServices();
    const QString folder = clientFolder(documentsPath(*platform.documents));

    // A copy started for a URL hands it over to the running client and ends without a window.
    // The running client holds the box's lock for as long as it runs: while the lock is held, a
    // copy waits for that client to answer rather than failing on the lock as a second one.
    SingleInstance instance(folder);
    switch (instance.claim(initialUrl, [&folder] { return clientFolderInUse(folder); })) {
        case SingleInstance::Role::Forwarded:
            return EXIT_SUCCESS;
        case SingleInstance::Role::Undelivered:
            std::fputs(
                "quillmar: the running copy of the client did not answer in time; this copy ends "
                "without handing its link over\n",
                stderr);
            return EXIT_FAILURE;
        case SingleInstance::Role::Primary:
        case SingleInstance::Role::Failed:
            break;
    }

    const NetworkSetup network =
        setUpNetwork(QProcessEnvironment::systemEnvironment(), *platform.connectivity);
    theme::apply(application);
    auto frame = std::make_unique<MyApp>();
    showWindow(*frame, *platform.window);
    answerProxyAuthenticationWithDialog(*frame);

    DebugErrorSink errors;
    if (const Status registered =
            platform.urlScheme->registerScheme(QCoreApplication::applicationFilePath());
        !registered) {
        errors.reportUnhandled(QString::fromStdString(registered.message()));
    }

    Result<std::unique_ptr<LocalBox>> box = openClientBox(folder);
    if (!box) {
        showFatalMessage(boxOpenFailureText(box.message()));
        return EXIT_FAILURE;
    }
    gs().box = box->get();
    // The box's lock is ours: no other copy of the client works in this folder now.
    removeStaleTemporaries(std::filesystem::path(folder.toStdU16String()));
    clearCapturesAtSignOut(gs(), std::filesystem::path(folder.toStdU16String()));

    const std::unique_ptr<Taskbar> taskbar = createTaskbar(frame->windowHandle());
    ClientServices services = clientServices(platform, *taskbar, errors);
    services.siteFromPolicy = network.site;
    frame->run(services, gs(), initialUrl);
    QObject::connect(&instance, &SingleInstance::urlReceived, frame->startScreen(),
                     &Initializer::onProtocolUrlReceived);
    QObject::connect(&instance, &SingleInstance::activationRequested, frame.get(),
                     [&frame, &platform] {
                         platform.window->show(*frame);
                         platform.window->focus(*frame);
                     });

    // When a Windows session ends, the process ends inside aboutToQuit and exec() never returns:
    // what the box wrote is forced to disk there (a failure has nobody left to tell).
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] {
        if (gs().box != nullptr) {
            [[maybe_unused]] const Status synced = gs().box->sync();
        }
    });
    quitOnTerminationRequest(application);
    const int status = QApplication::exec();
    writeCpuProfile();

    frame.reset();
    gs().user.reset();
    gs().box = nullptr;
    // Requests still under way are aborted: nothing they could deliver matters now.
    (void)shutdownNetwork();
    return status;
}

}  // namespace quillmar::ui
