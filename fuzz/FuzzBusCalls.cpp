// What the automation service's methods do with their arguments, below the
// bus: CreateObject, ReleaseObject, Execute and Start (title, parameter
// text), Stop, GetLogInt and a host leaving, from callers named by the
// input, on the job manager with a runner that ends at once. The access
// rule, the object limits (a connection's and a user's) and the text limits
// hold for any sequence.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/frontends/jobs/JobManager.h>
#include <vartoki/frontends/jobs/KSVObj.h>

namespace {

using namespace vartoki;

// Hands the input out piece by piece; zeros once it has run out.
class TInput {
  public:
    TInput(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Text()
    {
        // A length byte, or a long text of a repeated byte over the limits.
        std::uint8_t length = Byte();
        if (length == 0xFF) return std::string(std::size_t{Byte()} * 64, 'x');
        std::string text;
        for (std::uint8_t i = 0; i < length && More(); ++i)
            text += static_cast<char>(Byte());
        return text;
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

constexpr std::size_t MaxObjects = 3;
constexpr std::size_t MaxObjectsOfUser = 4;
// Connections of the bus and the uid each belongs to: the first two are one user's.
const char* const Callers[] = {":1.1", ":1.2", ":1.3", ""};
const char* const Users[] = {"1000", "1000", "1001", ""};

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    TInput input(data, size);

    // GetLogInt on a result text of the input: the first byte picks n.
    TKSVObj result;
    std::int32_t n = static_cast<std::int32_t>(input.Byte() % 3);
    result.LastLog = input.Text();
    std::string name = input.Text();
    if (n != 1)
        Check(result.GetLogInt(n, name) == 0);
    else
        result.GetLogInt(n, name);

    TJobManagerOptions options;
    options.Limits.MaxTitleBytes = 64;
    options.Limits.MaxParamsBytes = 128;
    options.Limits.MaxObjectsPerClient = MaxObjects;
    options.Limits.MaxObjectsPerUser = MaxObjectsOfUser;
    options.FlushIntervalMs = 1;
    options.Runner = [](TJobContext&, std::string_view params, std::int32_t& code, std::string& message,
                        std::string_view) {
        code = params.empty() ? 0 : static_cast<unsigned char>(params[0]);
        message = code ? "refused" : "";
    };
    TJobManager manager(options);
    std::vector<TJobId> made;
    while (input.More()) {
        const std::uint8_t op = input.Byte();
        const std::uint8_t who = input.Byte() % 4;
        const std::string caller = Callers[who];
        TJobId id = made.empty() ? SharedJobId : made[input.Byte() % made.size()];
        if (input.Byte() & 1) id = SharedJobId;
        std::shared_ptr<TJobObject> object;
        switch (op % 6) {
        case 0: { // CreateObject
            TJobStatus status = manager.Create(caller, object, Users[who]);
            if (caller.empty()) Check(status.Error == TJobError::InvalidOwner);
            if (status.Ok()) made.push_back(object->Id());
            break;
        }
        case 1: { // ReleaseObject
            std::shared_ptr<TJobObject> found;
            const bool mine = manager.Find(id, caller, found).Ok() && !found->IsShared();
            TJobStatus status = manager.Release(id, caller);
            Check(status.Ok() == mine);
            break;
        }
        case 2: { // Execute or Start
            std::string title = input.Text();
            std::string params = input.Text();
            if (!manager.Find(id, caller, object).Ok()) break;
            TJobStatus status = object->Start(title, params);
            if (title.size() > options.Limits.MaxTitleBytes || params.size() > options.Limits.MaxParamsBytes)
                Check(status.Error == TJobError::TooLong);
            break;
        }
        case 3: // Stop
            if (manager.Find(id, caller, object).Ok()) object->Stop();
            break;
        case 4: // the host leaves the bus
            for (TJobId gone : manager.ReleaseOwner(caller))
                Check(gone != SharedJobId);
            break;
        default: // a call of any method on an object: the access rule
            if (manager.Find(id, caller, object).Ok()) {
                Check(object->MayUse(caller));
                object->Result().GetLogInt(1, "");
            }
            break;
        }
        for (const std::shared_ptr<TJobObject>& mine : manager.Objects(caller))
            Check(mine->MayUse(caller));
        Check(manager.Owned() <= MaxObjectsOfUser + MaxObjects);
        // The shared object and the caller's own are listed.
        Check(manager.Objects(Callers[0]).size() + manager.Objects(Callers[1]).size() <=
              2 + MaxObjectsOfUser);
    }
    manager.Shutdown();
    return 0;
}
