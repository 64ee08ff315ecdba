// A serial device server that stops answering in the middle of a job (hung,
// or its network gone while the connection stays up): the network backend's
// calls still return within the backend contract, so the job's own time-outs
// end it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Rfc2217TestServer.h"
#include <vartoki/link/Rfc2217Backend.h>

namespace vartoki {
namespace {

TEST(NetworkSilence, CallsReturnWhenTheServerHangs)
{
    TRfc2217TestServer::TOptions options;
    options.DsrFollowsDtr = true;
    TRfc2217TestServer server(options);
    TPortError error;
    auto backend = TRfc2217Backend::Connect(server.Device(), error);
    ASSERT_TRUE(backend) << error.Text;
    TConfigStep failed{};
    ASSERT_TRUE(backend->Configure(TPortSettings{}, failed, error)) << error.Text;
    server.Freeze();

    // A read on the silent line is a time-out, not an error.
    std::uint8_t buffer[16];
    std::size_t got = 99;
    EXPECT_TRUE(backend->Read(buffer, sizeof buffer, got, error));
    EXPECT_EQ(got, 0u);

    // A message still goes out (into the socket's buffer), and the reads after it
    // time out again: the protocol's time-outs, not the network, end the job.
    const std::vector<std::uint8_t> block(255, '0');
    std::size_t written = 0;
    EXPECT_TRUE(backend->Write(block.data(), block.size(), written, error));
    EXPECT_EQ(written, block.size());
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(backend->Read(buffer, sizeof buffer, got, error));
        EXPECT_EQ(got, 0u);
    }
}

} // namespace
} // namespace vartoki
