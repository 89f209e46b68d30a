/*
 * Runs the app's QML inside a test process. prepareScreenTests() does the process-wide setup.
 * After that each harness owns one engine wired to the caller's state container, and loads either
 * a whole root window or a single screen placed in a small wrapper window. Both loading calls set
 * m_window, and screenItem() looks in that window for the wrapper's Loader by its object name, so
 * it is meant for use after showScreen().
 */
#include "support/screens/screen_harness.h"

#include "app/qml_modules.h"
#include "app/shared/widgets/artwork_network.h"
#include "app/shared/widgets/frame_incubation.h"
#include "app/shared/widgets/l10n.h"
#include "app/shared/widgets/plain_addresses.h"
#include "app/shared/widgets/tinted_icons.h"
#include "platform/state/view_model.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtTest>

namespace velmo::test {

void prepareScreenTests(const QString &language)
{
    registerQmlModules();
    // Qt Quick Controls takes its style when its QML is first loaded, so this has to run before an
    // engine loads anything.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    auto translator = l10n::Translator::load(QStringLiteral(":/assets/translations"), language);
    // qFatal() ends the process, so the dereference below runs only when a translator was loaded.
    if (!translator)
        qFatal("translations: %s", qPrintable(translator.error().toString()));
    L10n::setTranslator(std::make_shared<const l10n::Translator>(std::move(*translator)));
}

ScreenHarness::ScreenHarness(state::Container &container) : m_engine(std::make_unique<QQmlApplicationEngine>())
{
    usePlainAddresses(*m_engine);
    installTintedIcons(*m_engine);
    installFrameIncubation(*m_engine);
    state::attachContainer(*m_engine, container);
    installArtworkNetwork(*m_engine);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

ScreenHarness::~ScreenHarness() = default;

QQuickWindow *ScreenHarness::loadWindow(const QUrl &url)
{
    m_engine->load(url);
    // A failed load adds no root object, so an empty list is how failure shows here.
    if (m_engine->rootObjects().isEmpty())
        return nullptr;
    // The last root is the newest one. The engine owns it, so callers must not delete it, and the
    // cast gives nullptr when the root is not a window.
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constLast());
    return m_window;
}

QQuickWindow *ScreenHarness::showScreen(const QUrl &screen, const QVariantMap &properties, QSize size)
{
    const QByteArray wrapper =
        QByteArrayLiteral("import QtQuick\n"
                          "import QtQuick.Controls\n"
                          "import QtQuick.Controls.Material\n"
                          "import Velmo.Widgets\n"
                          "ApplicationWindow {\n"
                          "    visible: true\n"
                          "    Material.theme: Material.Dark\n"
                          "    Material.primary: Theme.primary\n"
                          "    Material.accent: Theme.primary\n"
                          "    color: Theme.background\n"
                          "    property alias screen: holder.item\n"
                          "    function show(url, props) { holder.setSource(url, props) }\n"
                          "    Loader { id: holder; objectName: \"screenHolder\"; anchors.fill: parent; focus: true }\n"
                          "}\n");
    QQmlComponent component(m_engine.get());
    // The QML has no file of its own. The URL gives it a base for relative names and a label in
    // error messages.
    component.setData(wrapper, QUrl(QStringLiteral("qrc:/test/Wrapper.qml")));
    auto *object = component.create();
    if (!object) {
        qWarning() << component.errors();
        return nullptr;
    }
    // create() hands ownership to the caller, so the window is kept here. A second showScreen()
    // destroys the window of the first, and pointers to it or its items go stale.
    m_screenWindow.reset(qobject_cast<QQuickWindow *>(object));
    m_window = m_screenWindow.get();
    m_window->resize(size);
    auto *holder = findItem(m_window->contentItem(), QStringLiteral("screenHolder"));
    // Untyped parameters of a QML function are seen from C++ as QVariant, so both arguments are
    // wrapped. The properties are handed over with the URL so that the screen has them from its
    // creation on.
    QMetaObject::invokeMethod(m_window, "show", Q_ARG(QVariant, QVariant(screen)),
                              Q_ARG(QVariant, QVariant(properties)));
    // A screen that fails to load only logs a warning. The wrapper window is still returned, and
    // screenItem() then gives nullptr.
    if (!holder->property("item").value<QObject *>())
        qWarning() << "screen did not load:" << screen;
    return m_window;
}

QQuickItem *ScreenHarness::screenItem() const
{
    if (!m_window)
        return nullptr;
    auto *holder = findItem(m_window->contentItem(), QStringLiteral("screenHolder"));
    return holder ? holder->property("item").value<QQuickItem *>() : nullptr;
}

QImage ScreenHarness::screenshot(QQuickWindow *window, const QString &name)
{
    QImage image = window->grabWindow();
    const auto dir = qEnvironmentVariable("VELMO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        // The folder is made on demand, and the result of save() is not checked: the caller gets
        // the image either way.
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Depth first, with an item checked before its children. It follows visual children, not
    // QObject children, which is how content placed inside a Loader is reached.
    const auto children = root->childItems();
    for (auto *child : children) {
        if (auto *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace velmo::test
