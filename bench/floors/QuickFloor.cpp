// The floor of the start-up figures: a bare Qt Quick program with the same
// style, modules and keyboard as the terminal, showing a comparable page.
// It says "First frame shown" on standard error when its first frame is out.
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle("Material");
    QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QGuiApplication::setFont(QFont("DejaVu Sans"));

    QQmlApplicationEngine engine;
    engine.load(QUrl("qrc:/floor/QuickFloor.qml"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(window, &QQuickWindow::frameSwapped, window, [once] {
        QObject::disconnect(*once);
        std::fprintf(stderr, "First frame shown\n");
        std::fflush(stderr);
    });
    return app.exec();
}
