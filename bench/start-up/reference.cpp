// The reference of the start-up benchmark: a bare Qt Quick window that prints one line when its
// first frame is swapped, as the program does ("[App] First frame shown").
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); // as the program does
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/BenchStartUp/Reference.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    static std::atomic_bool shown = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            if (!shown.exchange(true))
                std::fprintf(stderr, "First frame shown\n");
        },
        Qt::DirectConnection);
    return app.exec();
}
