#include "FuzzHarness.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGlobal>

namespace {

// Lines nobody reads would cost most of the time; a fatal one still ends
// the run, and libFuzzer keeps the input.
void dropMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg) {
        fprintf(stderr, "fatal: %s\n", qPrintable(text));
        abort();
    }
}

} // namespace

void FuzzHarness::start(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qInstallMessageHandler(dropMessages);
    // Lives as long as the process: libFuzzer ends it with exit().
    new QGuiApplication(*argc, *argv);
}

void FuzzHarness::run(const std::uint8_t* data, std::size_t size, const std::function<void(const QByteArray&)>& feed)
{
    // A copy, so that a read past the end is the sanitizer's to see.
    feed(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    settle();
}

void FuzzHarness::settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
