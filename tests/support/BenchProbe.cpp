/*
 * Runs a mosquitto client whose callbacks fire on the library's own network thread, started in
 * connectTo. The callbacks write the connect result, subscription acknowledgements and arrivals
 * under m_mutex and wake m_changed. connectTo, subscribe and waitFor block on that condition with
 * a timeout, so they do not depend on any Qt event loop. Calls go construct, connectTo, subscribe,
 * then publish, waitFor and clear; the destructor disconnects and stops the thread before freeing
 * the client.
 */
#include "BenchProbe.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>

BenchProbe::BenchProbe()
{
    // The library is initialised per probe and cleaned up in the destructor. Clean session is
    // requested, and this is passed as user data so that the static callbacks can reach the probe.
    mosquitto_lib_init();
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_mosq, &BenchProbe::onMessage);
    mosquitto_subscribe_callback_set(m_mosq, &BenchProbe::onSubscribe);
    mosquitto_connect_callback_set(m_mosq, &BenchProbe::onConnect);
}

BenchProbe::~BenchProbe()
{
    // The disconnect comes first so that the non-forced loop_stop returns once the network thread
    // sees it.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

bool BenchProbe::connectTo(quint16 port)
{
    // The connection is made while the caller waits; a signal (a child
    // process ending) cuts that wait short without any failure.
    int rc = MOSQ_ERR_SUCCESS;
    // Keepalive is 60 seconds. Only an EINTR failure is retried; any other error returns false at
    // once.
    do
        rc = mosquitto_connect(m_mosq, "127.0.0.1", port, 60);
    while (rc == MOSQ_ERR_ERRNO && errno == EINTR);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    // The network thread must be running for the connect callback to arrive. If the broker
    // refuses, m_connected stays false and this returns false after 5 seconds.
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_connected; });
}

bool BenchProbe::subscribe(const QString &filter, int msec)
{
    int mid = 0;
    // The subscription uses QoS 0. Its message id is matched against the recorded
    // acknowledgements. Since m_subacks is never emptied, an acknowledgement that came before the
    // lock was taken is still found by the first check of the predicate.
    if (mosquitto_subscribe(m_mosq, &mid, filter.toUtf8().constData(), 0) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(msec), [this, mid] {
        return std::find(m_subacks.begin(), m_subacks.end(), mid) != m_subacks.end();
    });
}

bool BenchProbe::publish(const QString &topic, const QByteArray &payload)
{
    // Sent at QoS 0 and not retained; success means only that the library accepted the message.
    return mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(), 0,
                             false)
        == MOSQ_ERR_SUCCESS;
}

void BenchProbe::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrivals.clear();
}

bool BenchProbe::waitFor(const QString &topic, int msec, Arrival *arrival)
{
    // A name ending in "#" stands for every topic below it.
    const bool below = topic.endsWith(QLatin1Char('#'));
    // Only the "#" is cut off, so "a/b/#" matches any topic starting with "a/b/" but not "a/b"
    // itself. The predicate is checked before any waiting, so an earlier arrival returns at once.
    // Arrivals are not consumed: the same first match is returned again until clear().
    const std::string name = (below ? topic.chopped(1) : topic).toStdString();
    auto matches = [&](const Arrival &a) { return below ? a.topic.rfind(name, 0) == 0 : a.topic == name; };
    std::unique_lock<std::mutex> lock(m_mutex);
    auto found = m_arrivals.end();
    const bool arrived = m_changed.wait_for(lock, std::chrono::milliseconds(msec), [&] {
        found = std::find_if(m_arrivals.begin(), m_arrivals.end(), matches);
        return found != m_arrivals.end();
    });
    if (arrived && arrival)
        *arrival = *found;
    return arrived;
}

void BenchProbe::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    // The time is taken before the lock, so waiting for the mutex never delays the recorded
    // moment. The topic and payload are copied, because the library owns the message.
    const auto at = Clock::now();
    if (message->retain)
        return;
    auto *probe = static_cast<BenchProbe *>(self);
    {
        std::lock_guard<std::mutex> lock(probe->m_mutex);
        probe->m_arrivals.push_back(
            { message->topic, QByteArray(static_cast<const char *>(message->payload), message->payloadlen), at });
    }
    probe->m_changed.notify_all();
}

void BenchProbe::onSubscribe(mosquitto *, void *self, int mid, int, const int *)
{
    auto *probe = static_cast<BenchProbe *>(self);
    {
        std::lock_guard<std::mutex> lock(probe->m_mutex);
        probe->m_subacks.push_back(mid);
    }
    probe->m_changed.notify_all();
}

void BenchProbe::onConnect(mosquitto *, void *self, int rc)
{
    auto *probe = static_cast<BenchProbe *>(self);
    {
        std::lock_guard<std::mutex> lock(probe->m_mutex);
        // Only return code 0 counts as connected; any refusal leaves the flag false, and waiters
        // time out.
        probe->m_connected = rc == 0;
    }
    probe->m_changed.notify_all();
}
