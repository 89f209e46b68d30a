#include "app/root/app_startup.h"

#include "app/root/downloads_bindings.h"

#include "app/core/library/catalog_source_providers.h"
#include "app/core/logging/logger_service.h"
#include "app/core/router/app_router.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/shared/widgets/artwork_network.h"
#include "app/shared/widgets/frame_incubation.h"
#include "app/shared/widgets/l10n.h"
#include "app/shared/widgets/plain_addresses.h"
#include "app/shared/widgets/tinted_icons.h"
#include "platform/l10n/translator.h"
#include "platform/logging/log_category.h"
#include "platform/result/completion.h"
#include "platform/security/redactor.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTranslator>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <memory>

namespace velmo {

namespace {
const LogCategory kLog{QStringLiteral("App")};
} // namespace

namespace {

// Everything start-up creates, destroyed in reverse order when the application ends.
struct AppRuntime {
    std::shared_ptr<const l10n::Translator> translator;
    std::unique_ptr<QTranslator> qtTranslations;
    std::unique_ptr<state::Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Shows why start-up failed, when it did.
    std::unique_ptr<QQmlApplicationEngine> failureEngine;
};

const QString kTranslationsFolder = QStringLiteral(":/assets/translations");
const QUrl kMainView(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml"));

// The window that tells a desktop user why the app did not start. Plain QML without the app's
// own modules: whatever failed may be what those need.
const QByteArray kFailureWindow = R"qml(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

ApplicationWindow {
    id: window
    required property string message
    title: "Korvel Velmo"
    visible: true
    width: 560
    height: 220
    Material.theme: Material.Dark
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        Label {
            text: "Korvel Velmo no ha podido arrancar"
            font.bold: true
            font.pixelSize: 18
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: window.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        Button {
            id: close
            Layout.alignment: Qt.AlignRight
            text: "Cerrar"
            focus: true
            onClicked: Qt.exit(1)
            Keys.onReturnPressed: Qt.exit(1)
            Keys.onEnterPressed: Qt.exit(1)
            Keys.onEscapePressed: Qt.exit(1)
        }
    }
    onClosing: Qt.exit(1)
}
)qml";

// Prints the reason, shows it in a window and ends the program with 1 when the window is closed
// (at once when no window can be shown).
void failStartUp(AppRuntime *runtime, const QString &reason)
{
    const auto text = (QStringLiteral("Start-up failed: ") + reason).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    runtime->engine.reset();
    runtime->failureEngine = std::make_unique<QQmlApplicationEngine>();
    auto &engine = *runtime->failureEngine;
    QObject::connect(&engine, &QQmlEngine::exit, qApp, [](int code) { QCoreApplication::exit(code); });
    QQmlComponent component(&engine);
    component.setData(kFailureWindow, QUrl(QStringLiteral("qrc:/startup-failure.qml")));
    QObject *window =
        component.isReady() ? component.createWithInitialProperties({{QStringLiteral("message"), reason}}) : nullptr;
    if (!window) {
        // Queued: exec() may not be running yet.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    window->setParent(&engine);
}

// Logs one line when the main window has shown its first picture (start-up is measured to it)
// and completes, on the UI thread, at that moment.
Completion<void> firstFrameOf(QQuickWindow *window)
{
    Completion<void> shown;
    // frameSwapped comes from the render thread; the logger takes lines from any thread, the
    // completion is completed on the UI thread.
    auto logged = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [logged, shown] {
            if (logged->exchange(true))
                return;
            kLog.info(QStringLiteral("First frame shown"));
            QMetaObject::invokeMethod(
                qApp, [shown]() mutable { shown.complete(); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    return shown;
}

// Compiles the window's QML and the first route's screen on the QML engine's loader thread; the
// engine uses them once the window is loaded. Neither reads anything yet.
void prepareFirstScreens(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QUrl> screens{kMainView};
    for (const auto &route : core::appRoutes({})) {
        if (route.pattern == core::routes::splash)
            screens.append(route.screen);
    }
    for (const QUrl &url : screens)
        new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
}

// The start-up steps, each finished before the next begins.
QCoro::Task<> startUp(AppRuntime *runtime)
{
    try {
        // The localisation layer reads a stored language, if any. While the store opens on its
        // worker, the QML engine is made and starts compiling the first screens.
        auto opening = core::openPreferenceStore(core::preferencesFilePath());
        runtime->engine = std::make_unique<QQmlApplicationEngine>();
        usePlainAddresses(*runtime->engine);
        installTintedIcons(*runtime->engine);
        installFrameIncubation(*runtime->engine);
        prepareFirstScreens(*runtime->engine);
        auto store = co_await std::move(opening);
        const auto language = l10n::resolveLanguage(store.get());
        auto translator = l10n::Translator::load(kTranslationsFolder, language);
        if (!translator)
            throw Error(translator.error().toString());
        runtime->translator = std::make_shared<const l10n::Translator>(std::move(*translator));
        runtime->qtTranslations = l10n::installQtTranslations(language);
        L10n::setTranslator(runtime->translator);

        // The one provider container of the run, over the store just opened.
        std::vector<state::Override> bindings{
            core::sharedPreferencesProvider.overrideWithValue(store),
            library::libraryTranslatorProvider.overrideWithValue(runtime->translator)};
        for (auto &binding : downloadsBindings())
            bindings.push_back(std::move(binding));
        runtime->container = std::make_unique<state::Container>(std::move(bindings));
        auto &container = *runtime->container;
        co_await container.future(core::sharedPreferencesProvider);

        // Deletes the last run's developer log before anything else logs.
        co_await container.future(core::loggerServiceProvider);

        // The root view: the router starts on the splash screen, which shows while the sign-in
        // state first loads.
        auto &engine = *runtime->engine;
        state::attachContainer(engine, container);
        installArtworkNetwork(engine);
        engine.load(kMainView);
        auto *window =
            engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window)
            throw Error(QStringLiteral("The main window could not be created"));
        kLog.info(QStringLiteral("Started, language ") + language);

        // The playback engine and the media-session handler, made once for the whole run. The
        // splash screen needs neither: they are made once it shows, so that loading libmpv and
        // registering with the system's media controls do not hold up the first picture. A
        // screen that needs the handler before then makes it at once (it is one cell).
        co_await firstFrameOf(window).wait();
        co_await container.future(player::audioHandlerProvider);
    } catch (...) {
        failStartUp(runtime, security::redact(describeException(std::current_exception())));
    }
}

} // namespace

int runApplication(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    // libmpv parses numbers in the C locale and refuses to start under another one. Set once,
    // here on the UI thread before any of our worker threads exists: setlocale is not safe
    // while other threads run. Not earlier: QGuiApplication applies the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setOrganizationName(QStringLiteral("KorvelWorks"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvel Velmo"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    AppRuntime runtime;
    auto startup = startUp(&runtime);
    const int code = app.exec();
    runtime.engine.reset();
    runtime.failureEngine.reset();
    runtime.container.reset();
    return code;
}

} // namespace velmo
