// password.cpp - Argon2id hashing with libsodium (see password.h).
#include "bbshost/accounts/password.h"

#include <sodium.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace bbshost {
namespace {

// Hashes passwords with process-wide cost factors, checks them against stored hash texts and
// generates random ones. The functions that hash, verify or draw random characters pass through
// here first, so libsodium is initialised once before use, and a failed start throws and is tried
// again at the next call. The dummy hash is built from the same parts: a generated password put
// through hash_password.
void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    });
}

// Atomic because hashing may run on worker threads while set_password_cost stores new values.
std::atomic<unsigned long long> g_ops{crypto_pwhash_OPSLIMIT_INTERACTIVE};
std::atomic<size_t> g_memory{crypto_pwhash_MEMLIMIT_INTERACTIVE};

}  // namespace

PasswordCost interactive_password_cost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost minimum_password_cost() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

void set_password_cost(PasswordCost cost) {
    g_ops = cost.ops;
    g_memory = cost.memory;
}

std::string password_problem(std::string_view password) {
    if (password.empty()) return "password must not be empty";
    if (password.size() > kMaxPasswordLength) return "password must be at most 128 characters";
    // Read as unsigned, or bytes from 0x80 up could be negative and be refused as control
    // characters.
    for (unsigned char c : password) {
        if (c < 0x20 || c == 0x7f) return "password may not hold control characters";
    }
    return {};
}

std::string hash_password(std::string_view password) {
    std::string problem = password_problem(password);
    if (!problem.empty()) throw std::invalid_argument(problem);
    ensure_sodium();
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(out, password.data(), password.size(), g_ops.load(),
                          g_memory.load()) != 0)
        throw std::runtime_error("password hashing failed (out of memory)");
    // The text holds a fresh random salt, so hashing one password twice gives two different texts;
    // only verify_password_hash can compare them.
    return std::string(out);
}

bool verify_password_hash(std::string_view hash, std::string_view password) {
    ensure_sodium();
    // crypto_pwhash_STRBYTES includes the ending zero, so a text of that size would leave no room
    // for it in the buffer below.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    char stored[crypto_pwhash_STRBYTES] = {};
    hash.copy(stored, hash.size());
    return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

const std::string &dummy_password_hash() {
    static std::once_flag once;
    static std::string hash;
    // If hashing throws, the flag stays unset and the next call tries again. Once made, the hash
    // keeps its factors even when set_password_cost changes them.
    std::call_once(once, [] { hash = hash_password(generate_password(24)); });
    return hash;
}

std::string generate_password(size_t length) {
    static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    ensure_sodium();
    std::string out(length, ' ');
    // The array's size counts its ending zero, hence the minus 1: 57 characters, indexes 0 to 56,
    // each equally likely.
    for (char &c : out) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

}  // namespace bbshost
