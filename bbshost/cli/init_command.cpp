// init_command.cpp - `bbshost init DIR [--demo] [--tls]`: makes the data folder
// (init_folder.h) and prints what it holds, the accounts' passwords this
// once, and the command that starts the host on it.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <memory>
#include <ostream>

#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/init_folder.h"
#include "bbshost/config/config_file.h"
#include "bbshost/http/tls_context.h"
#include "bbshost/http/tls_self_signed.h"

namespace bbshost {
namespace {

// The self-signed pair `init --tls` writes, named as the demo's web
// listener names them (commented out) in bbshost.toml.
constexpr const char *kTlsCertificate = "tls-certificate.pem";
constexpr const char *kTlsKey = "tls-key.pem";

void write_tls_pair(const std::filesystem::path &folder, CliIo &io) {
    try {
        write_self_signed((folder / kTlsCertificate).string(), (folder / kTlsKey).string(), "localhost");
    } catch (const TlsError &e) {
        throw CliError(e.what());
    }
    fmt::print(io.out,
               "\nwrote a self-signed TLS certificate ({}) and its key ({}, readable by you only);\n"
               "a web listener uses them with tls_certificate = \"{}\" and tls_key = \"{}\" in {}.\n"
               "Browsers warn about a self-signed certificate: it is for a first try.\n",
               kTlsCertificate, kTlsKey, kTlsCertificate, kTlsKey, CONFIG_FILE_NAME);
}

void init_command(const std::filesystem::path &folder, bool demo, bool tls, const std::string &argv0, CliIo &io) {
    InitResult result = init_data_folder(folder, demo);
    fmt::print(io.out, "created data folder {}{}\n", folder.string(), demo ? " with demo data" : "");
    for (const std::filesystem::path &file : result.files) fmt::print(io.out, "  {}\n", file.filename().string());
    fmt::print(io.out, "\nSSH host key fingerprint: {}\n", result.host_key_fingerprint);
    fmt::print(io.out,
               "\naccounts (the passwords are shown this once and stored only as hashes):\n"
               "  {:<10} {:<10} {:>8}  {}\n",
               "USER ID", "CLASS", "CREDITS", "PASSWORD");
    for (const CreatedAccount &a : result.accounts)
        fmt::print(io.out, "  {:<10} {:<10} {:>8}  {}\n", a.user_id, a.class_name, a.credits, a.password);
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(folder, error);
    if (error) full = folder;
    if (tls) write_tls_pair(folder, io);
    fmt::print(io.out, "\nstart the host with: {} run {}\n", shell_word(program_path(argv0).string()),
               shell_word(full.lexically_normal().string()));
}

}  // namespace

void add_init_command(CLI::App &init, CommandContext &context) {
    struct Values {
        std::string folder;
        bool demo = false;
        bool tls = false;
    };
    auto values = std::make_shared<Values>();
    init.description("create a new data folder (refuses one that holds anything)");
    add_folder_argument(init, values->folder);
    init.add_flag("--demo", values->demo, "add demo classes, callers, schedules and surcharges");
    init.add_flag("--tls", values->tls, "also write a self-signed TLS certificate and key for web listeners");
    init.callback([&context, values] {
        context.action = [&context, values] {
            init_command(values->folder, values->demo, values->tls, context.program, context.io);
        };
    });
}

}  // namespace bbshost
