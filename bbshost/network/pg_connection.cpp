// pg_connection.cpp - the libpq layer (pg_connection.h).
#include "bbshost/network/pg_connection.h"

#include <fmt/format.h>

#include <charconv>

namespace bbshost {
namespace {

// libpq's message without its trailing newline.
std::string message_of(const char *text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message.empty() ? "no message" : message;
}

}  // namespace

int64_t PgResult::integer(int row, int column) const {
    std::string_view value = text(row, column);
    int64_t number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (is_null(row, column) || error != std::errc() || end != value.data() + value.size())
        throw PgError(fmt::format("expected a whole number in row {} column {}, found \"{}\"", row, column,
                                  value),
                      false);
    return number;
}

int64_t PgResult::affected() const {
    const char *tuples = PQcmdTuples(result_.get());
    int64_t number = 0;
    if (tuples && *tuples) std::from_chars(tuples, tuples + std::char_traits<char>::length(tuples), number);
    return number;
}

PgConnection PgConnection::open(const std::string &conninfo, std::chrono::seconds timeout,
                                const std::optional<std::string> &password) {
    const std::string seconds = std::to_string(std::max<int64_t>(1, timeout.count()));
    // The connection string first (expanded), then the timeout and the
    // password, which win.
    const char *keywords[] = {"dbname", "connect_timeout", "application_name", password ? "password" : nullptr,
                              nullptr};
    const char *values[] = {conninfo.c_str(), seconds.c_str(), "bbshost", password ? password->c_str() : nullptr,
                            nullptr};
    PGconn *conn = PQconnectdbParams(keywords, values, 1);
    if (!conn) throw PgError("cannot connect to the accounts database: out of memory", true);
    PgConnection connection(conn);
    // The server's notices ("... already exists, skipping") are not errors
    // and nobody reads them: dropped rather than written to stderr.
    PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    if (PQstatus(conn) != CONNECTION_OK)
        throw PgError(fmt::format("cannot connect to the accounts database: {}", message_of(PQerrorMessage(conn))),
                      true);
    return connection;
}

PgResult PgConnection::checked(std::string_view what, PGresult *raw_result) {
    PgResult result(raw_result);
    ExecStatusType status = raw_result ? PQresultStatus(raw_result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return result;
    const bool lost = broken();
    const char *state = raw_result ? PQresultErrorField(raw_result, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = raw_result ? message_of(PQresultErrorMessage(raw_result)) : "";
    if (message == "no message" || message.empty()) message = message_of(PQerrorMessage(conn_.get()));
    throw PgError(fmt::format("{}: {}", what, message), lost, state ? state : "");
}

PgResult PgConnection::exec(std::string_view what, const std::string &sql) {
    return checked(what, PQexec(conn_.get(), sql.c_str()));
}

PgResult PgConnection::exec(std::string_view what, const std::string &sql, const std::vector<PgParam> &params) {
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const PgParam &param : params) values.push_back(param ? param->c_str() : nullptr);
    return checked(what, PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                      values.data(), nullptr, nullptr, 0));
}

PgTransaction::PgTransaction(PgConnection &connection, std::string_view mode) : connection_(connection) {
    connection_.exec("begin a transaction", mode.empty() ? std::string("BEGIN") : fmt::format("BEGIN {}", mode));
}

PgTransaction::~PgTransaction() {
    if (!open_ || connection_.broken()) return;
    PQclear(PQexec(connection_.raw(), "ROLLBACK"));
}

void PgTransaction::commit() {
    open_ = false;
    connection_.exec("commit", "COMMIT");
}

std::string pg_text_array(const std::vector<std::string_view> &texts) {
    std::string literal;
    literal.reserve(texts.size() * 16 + 2);
    literal += '{';
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) literal += ',';
        literal += '"';
        for (char c : texts[i]) {
            if (c == '"' || c == '\\') literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    literal += '}';
    return literal;
}

std::string pg_integer_array(const std::vector<int64_t> &values) {
    std::string literal;
    literal.reserve(values.size() * 8 + 2);
    literal += '{';
    char buffer[24];
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) literal += ',';
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
        (void)error;
        literal.append(buffer, end);
    }
    literal += '}';
    return literal;
}

}  // namespace bbshost
