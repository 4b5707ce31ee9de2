#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// The benchmark's own client of the broker: publishes, and notes when each
// live message arrives, on its own network thread so that the moment is
// taken when the message comes in, not when some event loop gets round to it.
// Retained messages are left out: a figure waits for what happens now.
// A test uses it to see what reached the broker while the program it runs
// is still busy (its event loop cannot be run then).
class BenchProbe {
public:
    using Clock = std::chrono::steady_clock;

    struct Arrival {
        std::string topic;
        QByteArray payload;
        Clock::time_point at;
    };

    BenchProbe();
    ~BenchProbe();
    BenchProbe(const BenchProbe &) = delete;
    BenchProbe &operator=(const BenchProbe &) = delete;

    bool connectTo(quint16 port);
    // Returns once the broker has confirmed the subscription.
    bool subscribe(const QString &filter, int msec = 5000);
    bool publish(const QString &topic, const QByteArray &payload);

    // Forgets what has arrived so far.
    void clear();
    // The first arrival on topic since the last clear() (a name ending in "#"
    // takes any topic below it), or false after msec.
    bool waitFor(const QString &topic, int msec, Arrival *arrival = nullptr);

private:
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onSubscribe(mosquitto *, void *self, int mid, int, const int *);
    static void onConnect(mosquitto *, void *self, int rc);

    mosquitto *m_mosq = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Arrival> m_arrivals;
    std::vector<int> m_subacks;
    bool m_connected = false;
};
