#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

class GUIManager;
class QQuickItemGrabResult;
class QQuickWindow;

// Saves pictures of the program's window into a folder, numbered in order and
// named after what is shown ("0007-Invalid.png", "0012-Settings-Display.png"):
// a moment after every change of page or of a page's state, of the language,
// and on request. For demonstrations and checks on machines
// without a screen; the terminal itself takes none.
class ScreenshotWriter : public QObject {
    Q_OBJECT
public:
    explicit ScreenshotWriter(const QString& folder, QObject* parent = nullptr);

    // Follows the controller's window: what it shows (page and state), the
    // gate page's steps (process signals), the busy message, error pop-ups
    // and the language.
    void follow(GUIManager& manager);
    void setWindow(QQuickWindow* window);
    // Time the screens get to finish their transitions before a picture.
    void setSettleMs(int msec) { m_settle.setInterval(msec); }

    QString folder() const { return m_folder; }

public slots:
    // A picture once the window has settled; a burst of changes gives one,
    // and a picture equal to the previous one is not saved again.
    void schedule();
    // A picture as soon as the window can give one, whatever it shows.
    void saveNow();

signals:
    void saved(const QString& path);

private:
    void grab(bool always);
    void onGrabbed();
    void write(const QImage& image);

    QString m_folder;
    QPointer<QQuickWindow> m_window;
    QTimer m_settle;
    // Kept until the next picture: the result must outlive its ready signal.
    QSharedPointer<QQuickItemGrabResult> m_grab;
    bool m_grabbing = false;
    bool m_grabAlways = false;
    bool m_grabAgain = false;
    QImage m_last;
    int m_count = 0;
};
