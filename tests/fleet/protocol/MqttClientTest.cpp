// The client against a real mosquitto (tests/fleet/broker.py, the shipped configuration).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontends/fleet/protocol/FleetTopics.h"
#include "frontends/fleet/protocol/MqttClient.h"

// Declared outside the namespace so that it means the C library's variable. The child gets this
// environment, and with it the PATH and settings of the test.
extern char** environ;

namespace vartoki {
namespace {

using namespace std::chrono_literals;

// broker.py as a child: its commands on a pipe, its answers read line by line.
class TBroker {
  public:
    explicit TBroker(bool tls)
    {
        // mkdtemp writes the final name over the six X's, so this must be a writable array and not
        // a pointer to a literal.
        char folder[] = "/tmp/vartoki-fleet-XXXXXX";
        if (!mkdtemp(folder)) return;
        dir = folder;
        // in becomes the child's standard input and out its standard output. Index 0 of a pipe is
        // the reading end, 1 the writing end.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the parent's ends. With its own copy of in[1] open it would
        // never see end of file on its input, and the wait in the destructor would not return.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = std::string(VARTOKI_SOURCE_DIR) + "/tests/fleet/broker.py";
        std::vector<std::string> args{"python3", script, dir};
        if (tls) args.push_back("--tls");
        for (const char* user : {"head-office:office-pw", "shop1:shop1-pw", "shop2:shop2-pw"})
            args.push_back(user);
        // These pointers lead into the strings of args, so they are taken only after the last
        // push_back; a growing vector would move the strings and leave them dangling.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends too. Holding out[1] would make Line() block for ever
        // after the child died, instead of returning an empty string.
        close(in[0]);
        close(out[1]);
        commands = fdopen(in[1], "w");
        answers = fdopen(out[0], "r");
        // Blocks until the broker reports, as in "ready 1884", where substr(6) is "1884". With no
        // such line port stays 0, which the tests check before they connect.
        const std::string ready = Line();
        if (ready.rfind("ready ", 0) == 0) port = std::stoi(ready.substr(6));
        if (tls) {
            // With TLS a second line names the CA file. It has to be read here, or the first
            // Command would take it for its answer.
            const std::string ca = Line();
            if (ca.rfind("ca ", 0) == 0) caFile = ca.substr(3);
        }
    }
    ~TBroker()
    {
        // Closing the pipe gives the child end of file, and the wait relies on it ending then. The
        // folder is removed last, when the child no longer uses it.
        if (commands) fclose(commands);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (answers) fclose(answers);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Gives an empty string at end of file or when no pipe was opened, so callers see a dead child
    // as a wrong answer.
    std::string Line()
    {
        char buffer[4096];
        if (!answers || !fgets(buffer, sizeof buffer, answers)) return {};
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    void Command(const std::string& command)
    {
        fprintf(commands, "%s\n", command.c_str());
        // The stream is buffered, so without the flush the command would stay here while Line()
        // waits for its answer. Waiting for "done stop" also means that the next step finds the
        // command carried out.
        fflush(commands);
        EXPECT_EQ(Line(), "done " + command);
    }
    int port = 0;
    std::string caFile;

  private:
    std::string dir;
    // -1 stands for no child. The destructor tests for it because waitpid(-1) would wait for any
    // child of the process.
    pid_t pid = -1;
    FILE* commands = nullptr;
    FILE* answers = nullptr;
};

TMqttSettings Settings(const TBroker& broker, const std::string& user, const std::string& password)
{
    TMqttSettings s;
    s.Broker.Host = "127.0.0.1";
    s.Broker.Port = std::uint16_t(broker.port);
    s.Broker.Tls = !broker.caFile.empty();
    s.CaFile = broker.caFile;
    s.ClientId = s.User = user;
    s.Password = password;
    // Short delays let the tests see several attempts well within the minute that StepUntil
    // allows.
    s.Backoff.First = 50ms;
    s.Backoff.Longest = 500ms;
    return s;
}

// Steps the clients until done() or a minute has passed.
template <typename Done> bool StepUntil(std::initializer_list<TMqttClient*> clients, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The condition is tested before the time, so one already met succeeds without a step. Only
    // the listed clients are stepped, each for up to 10 ms in turn, so every client that the
    // condition depends on has to be in the list.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (TMqttClient* c : clients)
            c->Step(10ms);
    }
    return true;
}

// What the callbacks reported. Counts are kept instead of flags so that a second connection can be
// told from the first.
struct TSeen {
    int connected = 0;
    bool sessionPresent = false;
    int lost = 0;
    std::string failed;
    std::vector<TMqttMessage> messages;
    std::vector<int> acks;
    int subscribed = 0;
};

TMqttHandlers Handlers(TSeen& seen)
{
    TMqttHandlers h;
    h.Connected = [&seen](bool present) {
        ++seen.connected;
        seen.sessionPresent = present;
    };
    h.Lost = [&seen](const std::string&) { ++seen.lost; };
    h.AttemptFailed = [&seen](const std::string& why) { seen.failed = why; };
    h.Message = [&seen](const TMqttMessage& m) { seen.messages.push_back(m); };
    h.Published = [&seen](int, int reason) { seen.acks.push_back(reason); };
    h.Subscribed = [&seen](int, bool) { ++seen.subscribed; };
    return h;
}

// Shared by the plain and the TLS test, which differ only in how the broker is started.
void RoundTrip(TBroker& broker)
{
    ASSERT_GT(broker.port, 0) << "the broker did not start";
    std::string error;
    auto shop = TMqttClient::Create(Settings(broker, "shop1", "shop1-pw"), error);
    auto office = TMqttClient::Create(Settings(broker, "head-office", "office-pw"), error);
    ASSERT_TRUE(shop && office) << error;
    TSeen shopSeen, officeSeen;
    shop->SetHandlers(Handlers(shopSeen));
    office->SetHandlers(Handlers(officeSeen));
    ASSERT_TRUE(StepUntil({&*shop, &*office}, [&] { return shopSeen.connected && officeSeen.connected; }))
        << shopSeen.failed << officeSeen.failed;
    // The broker starts in an empty folder, so it cannot hold an earlier session for this client.
    EXPECT_FALSE(shopSeen.sessionPresent);
    ASSERT_TRUE(shop->Subscribe("vartoki/v1/shop1/+/jobs", 1, error)) << error;
    // The office publishes only after the subscription is confirmed; a job sent earlier could
    // reach the broker with no subscriber and be lost to this test.
    ASSERT_TRUE(StepUntil({&*shop}, [&] { return shopSeen.subscribed == 1; }));

    TMqttPublish job;
    job.Topic = FleetJobsTopic("shop1", "till1");
    job.Payload = "{\"v\":1}";
    job.ExpirySeconds = 3600;
    job.ResponseTopic = FleetResultsTopic("shop1", "till1");
    job.CorrelationData = "job-1";
    ASSERT_TRUE(office->Publish(job, error)) << error;
    ASSERT_TRUE(StepUntil({&*shop, &*office},
                          [&] { return !shopSeen.messages.empty() && !officeSeen.acks.empty(); }));
    const TMqttMessage& got = shopSeen.messages[0];
    EXPECT_EQ(got.Topic, job.Topic);
    EXPECT_EQ(got.Payload, job.Payload);
    EXPECT_EQ(got.Qos, 1);
    EXPECT_EQ(got.ResponseTopic, job.ResponseTopic);
    EXPECT_EQ(got.CorrelationData, "job-1");
    ASSERT_TRUE(got.ExpirySeconds);
    // An MQTT 5 broker lowers the expiry by the time a message waited with it, so the value may
    // come back below 3600. The margin of 100 seconds is wider than the minute StepUntil allows.
    EXPECT_GT(*got.ExpirySeconds, 3500u);
    EXPECT_EQ(officeSeen.acks[0], 0);

    // The broker stops (saving the session) and comes back: the client connects again by itself.
    broker.Command("stop");
    // The loss is awaited before the restart, so the second connection counted below is a new one.
    ASSERT_TRUE(StepUntil({&*shop}, [&] { return shopSeen.lost == 1; }));
    EXPECT_FALSE(shop->Connected());
    broker.Command("start");
    ASSERT_TRUE(StepUntil({&*shop}, [&] { return shopSeen.connected == 2; })) << shopSeen.failed;
    // The broker recognised the client, so the session outlived both the lost connection and the
    // broker's restart. The first connection does not count as a reconnect, hence 1.
    EXPECT_TRUE(shopSeen.sessionPresent);
    EXPECT_EQ(shop->Reconnects(), 1u);
}

TEST(MqttClient, PropertiesAndReconnectOverLoopback)
{
    TBroker broker(false);
    RoundTrip(broker);
}

TEST(MqttClient, PropertiesAndReconnectOverTls)
{
    TBroker broker(true);
    RoundTrip(broker);
}

TEST(MqttClient, WrongPasswordIsRefusedAndRetried)
{
    TBroker broker(false);
    ASSERT_GT(broker.port, 0);
    std::string error;
    auto shop = TMqttClient::Create(Settings(broker, "shop1", "wrong"), error);
    ASSERT_TRUE(shop) << error;
    TSeen seen;
    shop->SetHandlers(Handlers(seen));
    // Two failures show that a refusal does not end the attempts.
    ASSERT_TRUE(StepUntil({&*shop}, [&] { return shop->Failures() >= 2; }));
    EXPECT_EQ(seen.connected, 0);
    EXPECT_NE(seen.failed.find("refused"), std::string::npos) << seen.failed;
    EXPECT_EQ(seen.failed.find("wrong"), std::string::npos) << "the password in a message: " << seen.failed;
}

TEST(MqttClient, ClosedPortIsRetriedAfterItsBackoff)
{
    // A loopback port that nothing listens on: bound, never listened to, and kept while the test runs.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the system picks a free one at bind and getsockname tells
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    TMqttSettings s;
    s.Broker = {"127.0.0.1", ntohs(address.sin_port), false};
    s.ClientId = s.User = "shop1";
    s.Backoff.First = 20ms;
    std::string error;
    auto client = TMqttClient::Create(s, error);
    ASSERT_TRUE(client) << error;
    TSeen seen;
    client->SetHandlers(Handlers(seen));
    ASSERT_TRUE(StepUntil({&*client}, [&] { return client->Failures() >= 3; }));
    EXPECT_NE(seen.failed.find("cannot reach the broker"), std::string::npos) << seen.failed;
    EXPECT_EQ(seen.connected, 0);
    EXPECT_EQ(seen.lost, 0);
    // After a failure the next attempt is set for about now or later, not left at some old time.
    EXPECT_GT(client->NextAttempt(), std::chrono::steady_clock::now() - 1s);
    close(holder);
}

TEST(MqttClient, ShopPublishToAnotherShopIsRefused)
{
    TBroker broker(false);
    ASSERT_GT(broker.port, 0);
    std::string error;
    auto shop = TMqttClient::Create(Settings(broker, "shop1", "shop1-pw"), error);
    ASSERT_TRUE(shop) << error;
    TSeen seen;
    shop->SetHandlers(Handlers(seen));
    ASSERT_TRUE(StepUntil({&*shop}, [&] { return seen.connected == 1; })) << seen.failed;
    TMqttPublish own{FleetResultsTopic("shop1", "till1"), "{}", 1};
    TMqttPublish other{FleetResultsTopic("shop2", "till1"), "{}", 1};
    // Publish succeeds for both, since permission is judged by the broker and comes back later in
    // the acknowledgement.
    ASSERT_TRUE(shop->Publish(own, error) && shop->Publish(other, error)) << error;
    ASSERT_TRUE(StepUntil({&*shop}, [&] { return seen.acks.size() == 2; }));
    // 16 is MQTT 5's "no matching subscribers", which is still success: nobody here subscribes to
    // the results. The indexes follow the order of publishing.
    EXPECT_TRUE(seen.acks[0] == 0 || seen.acks[0] == 16) << seen.acks[0];
    EXPECT_EQ(seen.acks[1], 135); // not authorized
}

} // namespace
} // namespace vartoki
