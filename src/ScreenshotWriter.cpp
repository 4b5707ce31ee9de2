#include "ScreenshotWriter.h"

#include "GUIManager.h"

#include <QDir>
#include <QMetaProperty>
#include <QQuickWindow>
#include <QRegularExpression>

namespace {

QDebug logInfo() { return qInfo().noquote().nospace() << "[Screenshot] "; }
QDebug logWarning() { return qWarning().noquote().nospace() << "[Screenshot] WARN: "; }

// The window's own record of the page it shows.
const char* const PageProperty = "currentScreen";

} // namespace

ScreenshotWriter::ScreenshotWriter(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(QDir(folder).absolutePath())
{
    if (!QDir().mkpath(m_folder))
        logWarning() << "Cannot create the folder " << m_folder;
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (!m_window)
            return;
        const QImage image = m_window->grabWindow();
        if (image != m_last)
            write(image);
    });
}

void ScreenshotWriter::follow(GUIManager& manager)
{
    const auto roots = manager.engine().rootObjects();
    for (QObject* root : roots) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            setWindow(window);
            break;
        }
    }
    if (!m_window)
        logWarning() << "No window to take pictures of";

    connect(&manager, &GUIManager::screenChanged, this, &ScreenshotWriter::schedule);
    connect(&manager, &GUIManager::resetInitialScreen, this, &ScreenshotWriter::schedule);
    connect(&manager, &GUIManager::processStarted, this, &ScreenshotWriter::schedule);
    connect(&manager, &GUIManager::processFinished, this, &ScreenshotWriter::schedule);
    connect(&manager, &GUIManager::messageChanged, this, &ScreenshotWriter::schedule);
    connect(&manager, qOverload<QString>(&GUIManager::errorOccured), this, &ScreenshotWriter::schedule);
}

void ScreenshotWriter::setWindow(QQuickWindow* window)
{
    m_window = window;
    if (!window)
        return;
    // The page may change without the controller's screen changing (the
    // gate page comes back through a signal of its own).
    const QMetaObject* meta = window->metaObject();
    const int index = meta->indexOfProperty(PageProperty);
    if (index >= 0 && meta->property(index).hasNotifySignal()) {
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("schedule()"));
        connect(window, meta->property(index).notifySignal(), this, slot);
    }
    schedule();
}

void ScreenshotWriter::schedule()
{
    if (!m_settle.isActive())
        m_settle.start();
}

QString ScreenshotWriter::save()
{
    if (!m_window) {
        logWarning() << "No window to take a picture of";
        return QString();
    }
    return write(m_window->grabWindow());
}

QString ScreenshotWriter::write(const QImage& image)
{
    if (image.isNull()) {
        logWarning() << "The window gave no picture";
        return QString();
    }
    QString page = m_window->property(PageProperty).toString();
    page.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")));
    if (page.isEmpty())
        page = QStringLiteral("window");

    const QString path = QDir(m_folder).filePath(
        QStringLiteral("%1-%2.png").arg(m_count + 1, 4, 10, QLatin1Char('0')).arg(page));
    if (!image.save(path, "PNG")) {
        logWarning() << "Cannot write " << path;
        return QString();
    }
    ++m_count;
    m_last = image;
    logInfo() << "Saved " << path;
    emit saved(path);
    return path;
}
