// The gateway's request handling: the bytes of one connection, through a
// socket pair inside the process (nothing listens), read by the gateway's
// own stream and cpp-httplib's request parser, the door and every route, on
// a gateway whose registers' ports do not exist (a job ends at once). No
// request may be answered with a 5xx.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frontends/gateway/Gateway.h"
#include "frontends/gateway/HttpApi.h"
#include "frontends/gateway/RegistersFile.h"
#include "frontends/gateway/TokenFile.h"

namespace {

using namespace vartoki;

// The token of the seeds' Authorization headers.
constexpr const char* Token = "fuzz-token-0123456789";
// The input goes into the socket pair's buffer before the server reads it.
constexpr std::size_t MaxInput = 32 * 1024;

struct TSetup {
    std::filesystem::path Root;
    TTokenSet Tokens;
    std::unique_ptr<TGateway> Gateway;
    std::unique_ptr<THttpApi> Api;
};

TSetup& Setup()
{
    // Made once; at the program's end the gateway stops and its folder goes.
    static TSetup* setup = [] {
        auto* made = new TSetup;
        char folder[] = "/tmp/vartoki-fuzz-http-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        const std::filesystem::path root(folder);
        made->Root = root;
        std::filesystem::create_directory(root / "console");
        std::ofstream(root / "console" / "index.html") << "<!doctype html><title>console</title>\n";
        std::ofstream(root / "console" / "console.js") << "'use strict';\n";
        std::string error;
        std::vector<TRegisterConfig> registers;
        const std::string port = (root / "no-such-port").string();
        if (!ParseRegisters("[till1]\nport = " + port + "\nnumber = 1\n[till2]\nport = " + port +
                                "\nnumber = 2\nbaud = 9600\ntitle = Kasa 2\n[other]\nport = " + port + "-2\n",
                            "registers", registers, error) ||
            !made->Tokens.Parse(std::string("# fuzz\n") + Token + "\nsecond-token-of-the-fuzzer\n", "tokens",
                                error))
            std::abort();
        TGatewayLimits limits;
        limits.KeepJobs = 40;
        limits.MaxQueue = 4;
        made->Gateway = std::make_unique<TGateway>(registers, (root / "state").string(), limits);
        if (!made->Gateway->Start(error)) std::abort();
        TGatewayOptions options;
        options.ConsoleDir = (root / "console").string();
        options.MaxBodyBytes = 1 << 16;
        options.MaxStreamsPerToken = 2;
        made->Api = std::make_unique<THttpApi>(*made->Gateway, made->Tokens, options);
        std::atexit([] {
            setup->Gateway->Shutdown();
            std::error_code ec;
            std::filesystem::remove_all(setup->Root, ec);
        });
        return made;
    }();
    return *setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > MaxInput) return 0;
    TSetup& setup = Setup();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    // The client: sends the input and closes its side, then reads every answer.
    for (std::size_t sent = 0; sent < size;) {
        ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    std::string answer;
    std::thread client([&answer, fd = pair[1]] {
        char buffer[16384];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
    });
    setup.Api->ServeSocket(pair[0]);
    ::close(pair[0]);
    client.join();
    ::close(pair[1]);
    // The jobs it made end before the next input (and before the program
    // does); one that does not end within a minute is a hang.
    for (int waited = 0; !setup.Gateway->JobsJson("", "queued", 1).empty() ||
                         !setup.Gateway->JobsJson("", "running", 1).empty();
         ++waited) {
        if (waited == 60000) __builtin_trap();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Every answer's status line (at the start, or after a head and a body
    // without a blank line): a 5xx is the gateway's fault, never the request's.
    for (std::size_t at = 0; at != std::string::npos; at = answer.find("\r\n\r\n", at)) {
        if (at != 0) at += 4;
        if (answer.compare(at, 10, "HTTP/1.1 5") == 0) {
            std::fwrite(answer.data() + at, 1, answer.size() - at, stderr);
            __builtin_trap();
        }
        if (at == 0) at = 1;
    }
    return 0;
}
