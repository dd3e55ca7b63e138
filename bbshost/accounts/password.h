// password.h - password hashing and checking with libsodium's Argon2id
// (crypto_pwhash_str), and generated passwords.
//
// A password is never stored, logged or shown by the host: only its hash is
// kept. Hashing costs tens of milliseconds and a few dozen megabytes by
// design, so the network front end runs verify_password_hash on a worker
// thread; every function here is safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bbshost {

inline constexpr size_t kMaxPasswordLength = 128;

// The work factors of new hashes. A stored hash carries its own factors, so
// changing them affects new hashes only.
struct PasswordCost {
    unsigned long long ops;  // crypto_pwhash opslimit
    size_t memory;           // crypto_pwhash memlimit, bytes
};

// libsodium's "interactive" factors: the default.
PasswordCost interactive_password_cost();
// libsodium's minimum factors, for test suites that hash many passwords.
PasswordCost minimum_password_cost();
// The factors hash_password uses from now on (process-wide).
void set_password_cost(PasswordCost cost);

// Why PASSWORD cannot be used ("" when it can): it must be 1 to 128
// characters with no control characters.
std::string password_problem(std::string_view password);

// The Argon2id hash text of PASSWORD (crypto_pwhash_str format). Throws
// std::invalid_argument when password_problem() objects, std::runtime_error
// when libsodium cannot hash (out of memory).
std::string hash_password(std::string_view password);

// True when PASSWORD matches HASH; false when it does not, or when HASH is no
// hash text at all. Takes as long as one hash of HASH's factors.
bool verify_password_hash(std::string_view hash, std::string_view password);

// A hash of a random password nobody knows, made once per process with the
// current factors. Checking a password for an unknown user id against it
// takes the same time as a real check, so a caller cannot tell from the
// answer or its timing whether a user id exists.
const std::string &dummy_password_hash();

// A new random password of LENGTH characters from an alphabet without
// look-alike characters (no 0/O, 1/l/I), from libsodium's randombytes.
std::string generate_password(size_t length = 14);

}  // namespace bbshost
