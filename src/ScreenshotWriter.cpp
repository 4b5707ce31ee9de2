/*
 * Turns change notifications into numbered PNG pictures of one window. follow and setWindow
 * connect their sources to schedule, which starts a single-shot settle timer only when it is idle,
 * so a burst of changes produces one grab. grab asks the window's content item for an image
 * asynchronously; onGrabbed receives it on the ready signal and writes it unless it equals the
 * last saved picture, a test that saveNow bypasses. A request that arrives during a grab sets
 * m_grabAgain, and onGrabbed replays it on the next event-loop turn.
 */
#include "ScreenshotWriter.h"

#include "GUIManager.h"

#include <QDir>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

QDebug logInfo() { return qInfo().noquote().nospace() << "[Screenshot] "; }
QDebug logWarning() { return qWarning().noquote().nospace() << "[Screenshot] WARN: "; }

// The window's own record of what it shows: its page and the page's state.
const char* const PageProperty = "shownView";

} // namespace

ScreenshotWriter::ScreenshotWriter(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(QDir(folder).absolutePath())
{
    if (!QDir().mkpath(m_folder))
        logWarning() << "Cannot create the folder " << m_folder;
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    // A timer-driven grab passes false, so a picture identical to the previous one is not saved
    // again.
    connect(&m_settle, &QTimer::timeout, this, [this] { grab(false); });
}

void ScreenshotWriter::follow(GUIManager& manager)
{
    // Only the first root object that is a QQuickWindow is followed; any later windows are
    // ignored.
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
    connect(&manager, &GUIManager::languageChanged, this, &ScreenshotWriter::schedule);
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
    // The notify signal is known only at run time, so it is connected through QMetaMethod to the
    // slot looked up by its signature string.
    if (index >= 0 && meta->property(index).hasNotifySignal()) {
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("schedule()"));
        connect(window, meta->property(index).notifySignal(), this, slot);
    }
    schedule();
}

void ScreenshotWriter::schedule()
{
    // The timer is not restarted while it runs. For example, changes at 0, 100 and 250 ms give a
    // single grab at 300 ms.
    if (!m_settle.isActive())
        m_settle.start();
}

void ScreenshotWriter::saveNow()
{
    grab(true);
}

// Pictures come from the window's root item: grabbing the window itself
// gives nothing on the offscreen platform.
void ScreenshotWriter::grab(bool always)
{
    if (!m_window) {
        logWarning() << "No window to take a picture of";
        return;
    }
    if (m_grabbing) {
        m_grabAgain = true;
        // The OR keeps a forced request forced, even if a scheduled, non-forced request arrives
        // after it.
        m_grabAlways = m_grabAlways || always;
        return;
    }
    m_grab = m_window->contentItem()->grabToImage();
    if (!m_grab) {
        logWarning() << "The window gave no picture";
        return;
    }
    m_grabbing = true;
    m_grabAlways = always;
    connect(m_grab.data(), &QQuickItemGrabResult::ready, this, &ScreenshotWriter::onGrabbed);
}

void ScreenshotWriter::onGrabbed()
{
    m_grabbing = false;
    const QImage image = m_grab->image();
    if (image.isNull())
        logWarning() << "The window gave no picture";
    else if (m_grabAlways || image != m_last)
        write(image);
    if (m_grabAgain) {
        // Asked for while this picture was being taken: the window may have
        // changed since.
        m_grabAgain = false;
        const bool always = m_grabAlways;
        // Queued with a 0 ms delay instead of calling grab directly, so the next grab starts after
        // this ready handler has returned.
        QTimer::singleShot(0, this, [this, always] { grab(always); });
    }
}

void ScreenshotWriter::write(const QImage& image)
{
    QString page = m_window ? m_window->property(PageProperty).toString() : QString();
    // Keeps only letters, digits, underscore and hyphen. For example, "Settings Display!" becomes
    // "SettingsDisplay"; a name with nothing left falls back to "window".
    page.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    if (page.isEmpty())
        page = QStringLiteral("window");

    // The counter is zero-padded to four digits, so the first file is 0001-<page>.png.
    const QString path = QDir(m_folder).filePath(
        QStringLiteral("%1-%2.png").arg(m_count + 1, 4, 10, QLatin1Char('0')).arg(page));
    // Whoever watches the folder sees only whole pictures.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        logWarning() << "Cannot write " << path << " (" << file.errorString() << ")";
        return;
    }
    // The count and the last image advance only after a successful commit, so a failed write
    // reuses its number.
    ++m_count;
    m_last = image;
    logInfo() << "Saved " << path;
    emit saved(path);
}
