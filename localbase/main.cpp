// quillmark-localbase: a local stand-in for the hosted backend (table API and auth service)
// on 127.0.0.1, keeping its data in PostgreSQL with the project's migration applied.
#include "connection.h"
#include "jwt.h"
#include "server.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// This text is independent of the parser: a range changed in `parse_options` has to be changed
// here as well.
constexpr const char* USAGE = R"(usage: quillmark-localbase [options]
  --host ADDRESS                 address to listen on (default 127.0.0.1)
  --port N                       port; 0 picks a free one (default 54321)
  --db CONNINFO                  libpq connection string (default $LOCALBASE_DB or "dbname=quillmark")
  --data-dir DIR                 keeps the generated JWT secret and keys.json, both mode 0600
                                 (default $XDG_DATA_HOME/quillmark/localbase)
  --jwt-secret-file FILE         read the JWT secret from FILE instead ($LOCALBASE_JWT_SECRET also works)
  --access-token-lifetime SECS   access-token lifetime (default 3600)
  --confirm-email                new accounts must be confirmed (admin call) before signing in
  --pool-size N                  database connections (default 8)
  --threads N                    request threads (default 32)
  --bcrypt-cost N                bcrypt cost for new passwords, 4..12 (default 10)
  --statement-timeout SECS       longest a statement may run (default 30)
  --db-deadline SECS             longest wait for a free, new or answering database
                                 connection before answering 503 (default 5)
)";

// Exits with status 2, whereas startup failures in `main` return 1. Being noreturn, it lets
// `integer_option` end without a return value.
[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "quillmark-localbase: " << message << "\n" << USAGE;
    std::exit(2);
}

int integer_option(const std::string& name, const std::string& value, int low, int high) {
    try {
        std::size_t used = 0;
        const int number = std::stoi(value, &used);
        // `used` is how many characters were converted, so "8080x" fails with 4 of 5 used. Text
        // that is no number, or too large for an int, throws and reaches the same usage message.
        if (used == value.size() && number >= low && number <= high)
            return number;
    } catch (const std::exception&) {
    }
    usage_error(name + " needs a whole number from " + std::to_string(low) + " to " +
                std::to_string(high));
}

// A file that cannot be opened reads as empty rather than raising an error; `load_secrets` then
// rejects an empty secret by its length.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    // Line ends are stripped so that a secret saved by an editor equals the same secret given in
    // the environment. Trailing spaces stay and count as part of it.
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.pop_back();
    return content;
}

// Written with mode 0600 from the start; never world-readable for a moment.
void write_private_file(const std::filesystem::path& path, const std::string& content) {
    // The temporary sits beside the target, so the rename stays within one file system and
    // replaces the old file in one step: a reader finds the old content or the new, not a partial
    // file.
    const auto temporary = path.string() + ".tmp";
    // The mask belongs to the whole process, so a file created by another thread in this stretch
    // would get it too. The calls here come from `load_secrets`, before the server starts
    // listening.
    const mode_t old_mask = umask(0077);
    {
        // The inner scope closes the stream, and so flushes it, before the file is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + temporary);
    }
    umask(old_mask);
    // The mask shapes only a newly created file; this also sets the mode of a temporary left
    // behind by an earlier run.
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write);
    std::filesystem::rename(temporary, path);
}

// A variable that is set but empty counts as unset. The last resort is relative to the current
// directory, so the folder then depends on where the program is started.
std::string default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/quillmark/localbase";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/quillmark/localbase";
    return ".localbase";
}

// Options are applied from left to right, so a repeated one takes its last value, and `--db`
// overrides the environment. The secret file's path goes out through `secret_file` because it is
// not part of `Config`. Bad input ends the process here instead of returning.
Config parse_options(int argc, char** argv, std::string& secret_file) {
    Config config;
    const char* db = std::getenv("LOCALBASE_DB");
    config.conninfo = db && *db ? db : "dbname=quillmark";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument and moves the loop past it by changing `i`, so a branch must
        // call it exactly once. The argument is taken as it stands, even if it begins with "--".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--host")
            config.host = value();
        else if (option == "--port")
            config.port = integer_option(option, value(), 0, 65535);
        else if (option == "--db")
            config.conninfo = value();
        else if (option == "--data-dir")
            config.data_dir = value();
        else if (option == "--jwt-secret-file")
            secret_file = value();
        else if (option == "--access-token-lifetime")
            config.access_token_lifetime = integer_option(option, value(), 1, 7 * 24 * 3600);
        else if (option == "--confirm-email")
            config.confirm_email = true;
        else if (option == "--pool-size")
            config.pool_size = integer_option(option, value(), 1, 200);
        else if (option == "--threads")
            config.threads = integer_option(option, value(), 1, 1024);
        else if (option == "--bcrypt-cost")
            config.bcrypt_cost = integer_option(option, value(), 4, 12);
        else if (option == "--statement-timeout")
            config.statement_timeout = integer_option(option, value(), 1, 3600);
        else if (option == "--db-deadline")
            config.db_deadline = integer_option(option, value(), 1, 600);
        else if (option == "--help" || option == "-h") {
            std::cout << USAGE;
            std::exit(0);
        } else
            usage_error("unknown option " + option);
    }
    // Covers both a missing `--data-dir` and one given as an empty string.
    if (config.data_dir.empty())
        config.data_dir = default_data_dir();
    return config;
}

// The secret comes from a file or the environment, or is generated once and kept in the
// data folder; the API keys are derived from it and kept beside it.
void load_secrets(Context& context, const std::string& secret_file) {
    namespace fs = std::filesystem;
    const fs::path dir = context.config.data_dir;
    fs::create_directories(dir);
    // Applied to an existing folder too: a directory named with `--data-dir` ends up with mode
    // 0700, closed to group and others.
    fs::permissions(dir, fs::perms::owner_all);
    // An explicit file wins over the environment, which wins over the stored secret. The folder is
    // needed in all three cases, since keys.json is kept there.
    if (!secret_file.empty()) {
        context.config.jwt_secret = read_file(secret_file);
    } else if (const char* secret = std::getenv("LOCALBASE_JWT_SECRET"); secret && *secret) {
        context.config.jwt_secret = secret;
    } else {
        const fs::path path = dir / "jwt_secret";
        if (!fs::exists(path))
            write_private_file(path, jwt::random_token(48) + "\n");
        // Read back even when just generated, so the first run and later ones strip the newline
        // alike and use the same secret. The 48 random bytes make 64 characters, above the minimum
        // below.
        context.config.jwt_secret = read_file(path);
    }
    if (context.config.jwt_secret.size() < 32)
        throw std::runtime_error("the JWT secret must be at least 32 characters");

    const fs::path keys_path = dir / "keys.json";
    if (fs::exists(keys_path)) {
        const auto keys = nlohmann::json::parse(read_file(keys_path), nullptr, false);
        // Stored keys are kept only if both still verify under the current secret. After a change
        // of secret, an expiry or a damaged file, both are issued anew. A missing `service_key`
        // reads as "", which has no dots and so counts as invalid.
        if (keys.is_object() && keys.value("anon_key", "") != "" &&
            jwt::verify(keys.value("anon_key", ""), context.config.jwt_secret, unix_now()).status ==
                jwt::Status::valid &&
            jwt::verify(keys.value("service_key", ""), context.config.jwt_secret, unix_now())
                    .status == jwt::Status::valid) {
            context.anon_key = keys["anon_key"];
            context.service_key = keys["service_key"];
            return;
        }
    }
    // Both keys share one issue time and a lifetime of 315,360,000 seconds. Expiry is looked at
    // during startup, so a restart after that time replaces them.
    const long long now = unix_now();
    const long long ten_years = 10LL * 365 * 24 * 3600;
    context.anon_key = jwt::sign(
        {{"iss", "quillmark-localbase"}, {"role", "anon"}, {"iat", now}, {"exp", now + ten_years}},
        context.config.jwt_secret);
    // Differs from the anon key only in its `role` claim.
    context.service_key = jwt::sign({{"iss", "quillmark-localbase"},
                                     {"role", "service_role"},
                                     {"iat", now},
                                     {"exp", now + ten_years}},
                                    context.config.jwt_secret);
    write_private_file(
        keys_path,
        nlohmann::json{{"anon_key", context.anon_key}, {"service_key", context.service_key}}.dump(
            2) +
            "\n");
}

// A signal handler receives no context of its own, so the server is reached through this pointer.
// It stays null until the port is bound.
GuardedServer* running_server = nullptr;

// Stopping the server makes `listen_after_bind` return, and `main` then ends with status 0.
void stop_on_signal(int) {
    if (running_server)
        running_server->stop();
}

} // namespace

// Startup runs in dependency order: options, secrets, database, catalog, server handlers, port,
// and signals last. A failure along the way prints a message and returns 1 before any request is
// served.
int main(int argc, char** argv) {
    // Answers of several hundred kilobytes are built for every list request; keeping freed
    // memory in the process spares the page faults of mapping it afresh each time. Beyond a
    // few megabytes it goes back to the system: blocks of 4 MiB and more are mapped on their
    // own, and a heap with more than 8 MiB free at its end is cut back.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Setting these values also switches off glibc's own adjustment of the mmap threshold, so both
    // limits stay where they are put.
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    std::string secret_file;
    Context context;
    context.config = parse_options(argc, argv, secret_file);
    try {
        load_secrets(context, secret_file);
        // Set before the pool is built, so that the limits are in place for any connection it
        // opens.
        pg::set_limits(
            {std::chrono::seconds(context.config.db_deadline), context.config.statement_timeout});
        context.pool =
            std::make_unique<pg::Pool>(context.config.conninfo, context.config.pool_size);
        load_catalog(context);
    } catch (const std::exception& error) {
        std::cerr << "quillmark-localbase: " << error.what() << "\n";
        return 1;
    }
    // Compares the number of tables found with the number served, so a database without the
    // migrations stops here with advice instead of failing on requests.
    if (context.tables.size() != served_tables().size()) {
        std::cerr << "quillmark-localbase: the database lacks the Quillmark tables; apply "
                     "localbase/auth_shim.sql and supabase/migrations/*.sql in order\n";
        return 1;
    }

    ConnectionLimits limits;
    // The body cap holds however the body is framed; headers get room of their own.
    limits.request_bytes = MAX_BODY_BYTES + 64 * 1024;
    // An eighth of the workers is held back, and at least one: 32 threads give 4, while 4 threads
    // would give 0 and are raised to 1.
    limits.reserve = std::max(1, context.config.threads / 8);
    GuardedServer server(context.config.threads, limits);
    // Headers and body go out in separate writes: without this, Nagle and delayed ACKs add
    // 40 ms to every answer.
    server.set_tcp_nodelay(true);
    // The library's own limit on the body; its 413 arrives without a body and gets its JSON text
    // from the error handler below.
    server.set_payload_max_length(MAX_BODY_BYTES);
    // The exception is dropped unread: the client learns only that something failed, and nothing
    // about it is logged here.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                    std::exception_ptr) {
        send_json(response, 500, {{"code", "unexpected_failure"}, {"message", "Internal error"}});
    });
    // A request refused while its head was read is answered before any handler runs.
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (GuardedServer::current_read_fault() == GuardedServer::ReadFault::none)
            return httplib::Server::HandlerResponse::Unhandled;
        // Only a provisional status: being an error, it brings the library to the error handler,
        // which replaces it with 413, 415 or 408 according to the fault.
        response.status = 400;
        return httplib::Server::HandlerResponse::Handled;
    });
    // Handles three cases in order. A read fault comes first and overrides whatever was answered
    // so far; next, an error that already has a body is left alone; last, a bare status gets a
    // JSON message.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        const auto fault = GuardedServer::current_read_fault();
        if (fault != GuardedServer::ReadFault::none) {
            // The rest of the request is still on its way: the connection cannot be reused.
            response.set_header("Connection", "close");
            if (fault == GuardedServer::ReadFault::too_large)
                send_json(response, 413, {{"message", "Request Entity Too Large"}});
            else if (fault == GuardedServer::ReadFault::encoded)
                send_json(response, 415,
                          {{"message", "Unsupported Media Type: only identity content coding "
                                       "is accepted"}});
            else
                send_json(response, 408, {{"message", "Request Timeout"}});
            return;
        }
        // A handler that wrote its own error body keeps it; without this test its details would be
        // replaced by the generic messages below.
        if (!response.body.empty())
            return;
        if (response.status == 413)
            send_json(response, 413, {{"message", "Request Entity Too Large"}});
        else if (response.status == 404)
            send_json(response, 404, {{"message", "no Route matched with those values"}});
        else
            send_json(response, response.status, {{"message", "Request refused"}});
    });
    // `context` is declared before `server` and is therefore destroyed after it, so routes can
    // refer to it for as long as the server exists.
    register_rest(server, context);
    register_auth(server, context);

    int port = context.config.port;
    if (port == 0) {
        // Returns the port the system picked, or a negative number on failure. Storing it in
        // `port` makes the startup message show the real one instead of 0.
        port = server.bind_to_any_port(context.config.host);
        if (port < 0) {
            std::cerr << "quillmark-localbase: cannot listen on " << context.config.host << "\n";
            return 1;
        }
    } else if (!server.bind_to_port(context.config.host, port)) {
        std::cerr << "quillmark-localbase: cannot listen on " << context.config.host << ":" << port
                  << "\n";
        return 1;
    }
    // Needs the socket bound above, so it cannot move ahead of the bind calls.
    server.set_listen_backlog(1024);
    // The pointer is set before the handlers are installed, so a signal they catch finds a server
    // to stop. Until then SIGTERM and SIGINT keep their default effect and simply end the process.
    running_server = &server;
    std::signal(SIGTERM, stop_on_signal);
    std::signal(SIGINT, stop_on_signal);
    // Otherwise, writing to a connection the client has already closed could kill the whole
    // process; ignored, the write just returns an error.
    std::signal(SIGPIPE, SIG_IGN);
    // The service key is given only as a file location, which keeps it out of captured output. The
    // flush matters because the next call blocks: a script reading a pipe would otherwise wait for
    // the address.
    std::cout << "quillmark-localbase serving http://" << context.config.host << ":" << port << "\n"
              << "client key (SUPABASE_KEY): " << context.anon_key << "\n"
              << "service key: in "
              << (std::filesystem::path(context.config.data_dir) / "keys.json").string() << "\n"
              << std::flush;
    // Blocks, serving requests, until the server is stopped.
    server.listen_after_bind();
    return 0;
}
