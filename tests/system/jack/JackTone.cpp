// jack_tone NAME HZ: a JACK client NAME with one output port, "out", playing a sine of HZ at
// half of full scale at the server's rate, until it is stopped or the server goes (exit 0 on
// SIGTERM or SIGINT, 3 when the server has gone, 2 when no server answers within 5 s). Prints
// "ready RATE" once it plays. For the tests that play a known tone into the tuner through a JACK
// server of their own.
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <jack/jack.h>
#include <unistd.h>

namespace {

jack_port_t* port = nullptr;
double phase = 0.0; // turns
double step = 0.0;  // turns per sample
std::atomic<int> ending{0};

int Process(jack_nframes_t frames, void*)
{
    auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * phase));
        phase += step;
        phase -= std::floor(phase);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jack_tone NAME HZ\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);               // libjack writes to a server that may have gone
    jack_set_error_function([](const char*) {}); // "no server" while it waits for one
    std::signal(SIGTERM, [](int) { ending = 1; });
    std::signal(SIGINT, [](int) { ending = 1; });
    // A server just started answers within a few tens of milliseconds, and takes ports once its
    // driver's own are there.
    jack_client_t* client = nullptr;
    jack_status_t status{};
    for (int tries = 0; tries < 250 && ending == 0; ++tries) {
        client = jack_client_open(argv[1], JackNoStartServer, &status);
        if (client) {
            const char** card = jack_get_ports(client, nullptr, nullptr, JackPortIsPhysical);
            const bool up = card != nullptr;
            std::free(card);
            if (up)
                port =
                    jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (port)
                break;
            jack_client_close(client);
            client = nullptr;
        }
        usleep(20000);
    }
    if (!client) {
        std::fprintf(stderr, "jack_tone: no JACK server (status 0x%x)\n", status);
        return 2;
    }
    step = std::atof(argv[2]) / jack_get_sample_rate(client);
    jack_set_process_callback(client, Process, nullptr);
    jack_on_shutdown(
        client, [](void*) { ending = 2; }, nullptr);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "jack_tone: the server did not start the client\n");
        return 2;
    }
    std::printf("ready %u\n", static_cast<unsigned>(jack_get_sample_rate(client)));
    std::fflush(stdout);
    while (ending == 0)
        usleep(10000);
    if (ending == 2)
        return 3; // the server's resources went with it: nothing to close
    jack_client_close(client);
    return 0;
}
