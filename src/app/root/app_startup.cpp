#include "app/root/app_startup.h"

#include "app/core/logging/logger_service.h"
#include "app/core/storage/shared_preferences_provider.h"
#include "app/features/player/data/handler/velmo_audio_handler.h"
#include "app/shared/widgets/l10n.h"
#include "platform/l10n/translator.h"
#include "platform/logging/logger.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <memory>

namespace velmo {

namespace {

// Everything start-up creates, destroyed in reverse order when the application ends.
struct AppRuntime {
    std::shared_ptr<const l10n::Translator> translator;
    std::unique_ptr<QTranslator> qtTranslations;
    std::unique_ptr<state::Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

const QString kTranslationsFolder = QStringLiteral(":/assets/translations");
const QUrl kMainView(QStringLiteral("qrc:/qt/qml/Velmo/App/Main.qml"));

void failStartUp(const QString &reason)
{
    const auto text = (QStringLiteral("Start-up failed: ") + reason).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    // Queued: exec() may not be running yet.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

// The start-up steps, each finished before the next begins.
QCoro::Task<> startUp(AppRuntime *runtime)
{
    try {
        // The localisation layer reads a stored language, if any.
        auto store = co_await core::openPreferenceStore(core::preferencesFilePath());
        const auto language = l10n::resolveLanguage(store.get());
        auto translator = l10n::Translator::load(kTranslationsFolder, language);
        if (!translator)
            throw Error(translator.error().toString());
        runtime->translator = std::make_shared<const l10n::Translator>(std::move(*translator));
        runtime->qtTranslations = l10n::installQtTranslations(language);
        L10n::setTranslator(runtime->translator);

        // The one provider container of the run, over the store just opened.
        runtime->container = std::make_unique<state::Container>(
            std::vector<state::Override>{core::sharedPreferencesProvider.overrideWithValue(store)});
        auto &container = *runtime->container;
        co_await container.future(core::sharedPreferencesProvider);

        // Deletes the last run's developer log before anything else logs.
        co_await container.future(core::loggerServiceProvider);

        co_await container.future(player::audioHandlerProvider);

        runtime->engine = std::make_unique<QQmlApplicationEngine>();
        auto &engine = *runtime->engine;
        state::attachContainer(engine, container);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(kMainView);
        if (engine.rootObjects().isEmpty())
            throw Error(QStringLiteral("The main window could not be created"));
        logger().info(QStringLiteral("[App] Started, language ") + language);
    } catch (...) {
        failStartUp(describeException(std::current_exception()));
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
    runtime.container.reset();
    return code;
}

} // namespace velmo
