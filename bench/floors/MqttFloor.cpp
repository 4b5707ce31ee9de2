// The floor of the broker figures: a bare libmosquitto client that does the
// least a program on this broker can do.
//
//   novk-bench-mqtt-floor PORT listen TOPIC PING PONG
//       counts the messages on TOPIC; each message on PING is answered on
//       PONG at once, with the count so far as its payload.
//   novk-bench-mqtt-floor PORT announce TOPIC
//       connects, publishes once on TOPIC and ends.
#include <mosquitto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Floor {
    std::string topic;
    std::string ping;
    std::string pong;
    std::string announce;
    long count = 0;
    bool done = false;
};

void onConnect(mosquitto *mosq, void *data, int rc)
{
    auto *floor = static_cast<Floor *>(data);
    if (rc != 0) {
        std::fprintf(stderr, "connection refused: %d\n", rc);
        floor->done = true;
        return;
    }
    if (!floor->announce.empty()) {
        mosquitto_publish(mosq, nullptr, floor->announce.c_str(), 2, "{}", 0, false);
        return;
    }
    mosquitto_subscribe(mosq, nullptr, floor->topic.c_str(), 0);
    mosquitto_subscribe(mosq, nullptr, floor->ping.c_str(), 0);
}

void onPublish(mosquitto *, void *data, int)
{
    auto *floor = static_cast<Floor *>(data);
    if (!floor->announce.empty())
        floor->done = true;
}

void onMessage(mosquitto *mosq, void *data, const mosquitto_message *message)
{
    auto *floor = static_cast<Floor *>(data);
    if (floor->ping == message->topic) {
        const std::string count = std::to_string(floor->count);
        mosquitto_publish(mosq, nullptr, floor->pong.c_str(), int(count.size()), count.data(), 0, false);
        return;
    }
    ++floor->count;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4 || (std::strcmp(argv[2], "listen") == 0 && argc < 6)) {
        std::fprintf(stderr, "usage: %s PORT listen TOPIC PING PONG | PORT announce TOPIC\n", argv[0]);
        return 2;
    }
    Floor floor;
    if (std::strcmp(argv[2], "announce") == 0) {
        floor.announce = argv[3];
    } else {
        floor.topic = argv[3];
        floor.ping = argv[4];
        floor.pong = argv[5];
    }

    mosquitto_lib_init();
    mosquitto *mosq = mosquitto_new(nullptr, true, &floor);
    mosquitto_connect_callback_set(mosq, onConnect);
    mosquitto_publish_callback_set(mosq, onPublish);
    mosquitto_message_callback_set(mosq, onMessage);
    if (mosquitto_connect(mosq, "127.0.0.1", std::atoi(argv[1]), 60) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "cannot connect to 127.0.0.1:%s\n", argv[1]);
        return 1;
    }
    while (!floor.done) {
        // Several packets per wake-up, as a busy client would read them.
        const int rc = mosquitto_loop(mosq, 1000, 64);
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
            break;
    }
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
    return 0;
}
