/*
 * Turns one socket into readyRead and readyWrite signals through two notifiers. Once detached it
 * stays closed: setWriteWanted does nothing, and close neither detaches again nor emits
 * closeRequested.
 */
#include "MqttTransport.h"

#include <QSocketNotifier>

namespace manager {

MqttTransport::MqttTransport(int socket, QObject *parent)
    : QObject(parent),
      m_socket(socket),
      m_readNotifier(new QSocketNotifier(socket, QSocketNotifier::Read, this)),
      m_writeNotifier(new QSocketNotifier(socket, QSocketNotifier::Write, this))
{
    // Off until the connection asks for it; a writable socket would otherwise wake the event loop
    // over and over.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttTransport::readyRead);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttTransport::readyWrite);
}

void MqttTransport::close()
{
    if (!m_open)
        return;
    detach();
    emit closeRequested();
}

void MqttTransport::setWriteWanted(bool wanted)
{
    if (m_open && m_writeNotifier->isEnabled() != wanted)
        m_writeNotifier->setEnabled(wanted);
}

void MqttTransport::detach()
{
    m_open = false;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
}

} // namespace manager
