/*
 * Each setter emits its notify signal only when assignChanged() finds a different value, so
 * setting the same value twice, say 30 seconds, emits once.
 */
#include "NOKVTerminalConfig.h"

#include "AssignChanged.h"

NOKVTerminalConfig::NOKVTerminalConfig(QObject* parent)
    : QObject(parent)
{
}

void NOKVTerminalConfig::setObuUrl(const QUrl& url)
{
    if (assignChanged(m_obuUrl, url))
        emit obuUrlChanged();
}

void NOKVTerminalConfig::setPassbackSecs(int secs)
{
    if (assignChanged(m_passbackSecs, secs))
        emit passbackSecsChanged();
}

void NOKVTerminalConfig::setPassbackQrEnabled(bool enabled)
{
    if (assignChanged(m_passbackQrEnabled, enabled))
        emit passbackQrEnabledChanged();
}
