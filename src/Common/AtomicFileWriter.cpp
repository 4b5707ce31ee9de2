#include "AtomicFileWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return qt_error_string(code);
}

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto retried(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

} // namespace

bool AtomicFileWriter::write(const QString& path, const QByteArray& content, QString* error)
{
    // A link is followed: the file it points to is replaced, the link stays.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    const QByteArray finalName = QFile::encodeName(target);

    static int counter = 0;
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = finalName + ".tmp-" + QByteArray::number(QCoreApplication::applicationPid()) + '-'
            + QByteArray::number(++counter);
        // The permissions a new file gets anywhere else (the umask applies).
        fd = retried([&] { return ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        if (fd < 0 && errno != EEXIST)
            break;
    }
    int failure = fd < 0 ? errno : 0;

    // A short write is not a failure to the system; it is one here.
    qint64 written = 0;
    while (failure == 0 && written < content.size()) {
        const ssize_t n = retried([&] { return ::write(fd, content.constData() + written, size_t(content.size() - written)); });
        if (n < 0)
            failure = errno;
        else if (n == 0)
            failure = EIO;
        else
            written += n;
    }
    // The content must be on the disk before the name points to it.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (fd >= 0 && ::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(tempName.constData(), finalName.constData()) != 0)
        failure = errno;
    if (failure == 0)
        return true;

    if (fd >= 0)
        ::unlink(tempName.constData());
    if (error)
        *error = systemError(failure);
    return false;
}

QString AtomicFileWriter::unusedName(const QString& dir, const QString& stem, const QString& suffix)
{
    QString name = QStringLiteral("%1/%2%3").arg(dir, stem, suffix);
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1/%2_%3%4").arg(dir, stem).arg(n).arg(suffix);
    return name;
}
