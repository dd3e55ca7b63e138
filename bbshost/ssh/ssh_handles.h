// ssh_handles.h - libssh's handles as owning pointers.
#pragma once

#include <memory>

#include <libssh/libssh.h>
#include <libssh/server.h>

namespace bbshost {

struct SshKeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
struct SshBindFree {
    void operator()(ssh_bind bind) const { ssh_bind_free(bind); }
};
struct SshSessionFree {
    void operator()(ssh_session session) const { ssh_free(session); }
};
struct SshMessageFree {
    void operator()(ssh_message message) const { ssh_message_free(message); }
};

using SshKey = std::unique_ptr<std::remove_pointer_t<ssh_key>, SshKeyFree>;
using SshBind = std::unique_ptr<std::remove_pointer_t<ssh_bind>, SshBindFree>;
using SshSession = std::unique_ptr<std::remove_pointer_t<ssh_session>, SshSessionFree>;
using SshMessage = std::unique_ptr<std::remove_pointer_t<ssh_message>, SshMessageFree>;

}  // namespace bbshost
