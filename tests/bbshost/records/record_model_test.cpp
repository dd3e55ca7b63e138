// record_model_test.cpp - random operations over edge keys on every known
// file, through the module's binding, checked step by step against an
// ordered model of the same records built on std::map (among them a
// deletion loop's steps: remove, then look the value up again): outside routines,
// and in routines of a few steps each, whose reads before their first write
// the file's copy in memory answers.
#include <map>
#include <optional>
#include <random>
#include <variant>

#include "record_test_support.h"

namespace records_test {
namespace {

using bbshost::KeyDefinition;
using bbshost::RecordDefinition;
using bbshost::SegmentKind;

// A key as the model sees it: numbers for int16 segments, byte strings for
// text (std::string orders its bytes as unsigned char).
using Field = std::variant<int, std::string>;
using ModelKey = std::vector<Field>;

Field field_at(const bbshost::KeySegment &s, const char *bytes) {
    if (s.kind == SegmentKind::Int16) {
        int16_t v;
        std::memcpy(&v, bytes, 2);
        return int{v};
    }
    return std::string(bytes, s.length);
}

ModelKey key_of_record(const KeyDefinition &k, const std::string &record) {
    ModelKey key;
    for (const auto &s : k.segments) key.push_back(field_at(s, record.data() + s.offset));
    return key;
}

ModelKey key_of_value(const KeyDefinition &k, const std::string &value) {
    ModelKey key;
    std::size_t at = 0;
    for (const auto &s : k.segments) {
        key.push_back(field_at(s, value.data() + at));
        at += s.length;
    }
    return key;
}

// The records of one file and the state the service keeps for it.
class Model {
public:
    explicit Model(const RecordDefinition &d) : def_(d) {}

    bool insert(const std::string &record, long seq) {
        for (const auto &k : def_.keys) {
            if (k.duplicates) continue;
            for (const auto &[s, r] : records_)
                if (key_of_record(k, r) == key_of_record(k, record)) return false;
        }
        records_[seq] = record;
        current_ = seq;
        if (reference_ >= 0) at_ = {key_of_record(*def_.key(reference_), record), seq};
        return true;
    }

    std::optional<std::string> get(int16_t key_number, int16_t op, const std::string &value) {
        const ModelKey v = key_of_value(*def_.key(key_number), value);
        auto order = ordered(key_number);
        std::optional<std::pair<ModelKey, long>> hit;
        for (const auto &e : order) {
            const ModelKey &k = e.first;
            bool ok = op == GET_EQUAL ? k == v : op == GET_GREATER ? k > v
                      : op == GET_GREATER_OR_EQUAL                 ? k >= v
                                                                   : k <= v;
            if (!ok) continue;
            // The first that qualifies; for <= the first stored of the
            // greatest key that qualifies.
            if (op != GET_LESS_OR_EQUAL) {
                hit = e;
                break;
            }
            if (!hit || hit->first != k) hit = e;
        }
        if (!hit) return std::nullopt;
        current_ = hit->second;
        reference_ = key_number;
        at_ = *hit;
        return records_[hit->second];
    }

    bool next() {
        if (!at_ || reference_ < 0) return false;
        for (const auto &e : ordered(reference_)) {
            if (e > *at_) {
                at_ = e;
                current_ = e.second;
                return true;
            }
        }
        return false;
    }

    std::optional<std::string> get_at(long seq, int16_t key_number) {
        auto it = records_.find(seq);
        if (it == records_.end()) return std::nullopt;
        current_ = seq;
        reference_ = key_number;
        at_ = {key_of_record(*def_.key(key_number), it->second), seq};
        return it->second;
    }

    bool remove() {
        if (!current_) return false;
        records_.erase(*current_);
        current_.reset();
        return true;
    }

    std::optional<long> current() const { return current_; }
    std::size_t size() const { return records_.size(); }

    // The key of reference and the current record's value on it, as a
    // lookup takes it.
    std::optional<std::pair<int16_t, std::string>> current_value() const {
        if (!current_ || reference_ < 0) return std::nullopt;
        const std::string &record = records_.at(*current_);
        std::string value;
        for (const auto &s : def_.key(reference_)->segments) value.append(record, s.offset, s.length);
        return std::make_pair(reference_, value);
    }

private:
    std::vector<std::pair<ModelKey, long>> ordered(int16_t key_number) const {
        std::multimap<ModelKey, long> m;  // equal keys in insertion (seq) order
        for (const auto &[seq, r] : records_) m.emplace(key_of_record(*def_.key(key_number), r), seq);
        return {m.begin(), m.end()};
    }

    const RecordDefinition &def_;
    std::map<long, std::string> records_;  // by insertion sequence
    std::optional<long> current_;
    int16_t reference_ = -1;
    std::optional<std::pair<ModelKey, long>> at_;
};

const int16_t EDGE_NUMBERS[] = {-32768, -1, 0, 1, 2, 16, 32767};
const char *const EDGE_TEXTS[] = {"", "A", "A\x01", "AB", "a", "\xc4X", "08:00", "23:59",
                                  "ZZZZZZZZZZZZZZZZ"};

class RandomOperations : public RecordFolder,
                         public ::testing::WithParamInterface<std::string_view> {
protected:
    // A segment's bytes from the edge values; sometimes a stray byte in the
    // text's last position, after its terminator.
    void put_edge(const bbshost::KeySegment &s, char *bytes) {
        std::memset(bytes, 0, s.length);
        if (s.kind == SegmentKind::Int16) {
            int16_t v = EDGE_NUMBERS[rng_() % std::size(EDGE_NUMBERS)];
            std::memcpy(bytes, &v, 2);
            return;
        }
        const char *t = EDGE_TEXTS[rng_() % std::size(EDGE_TEXTS)];
        std::memcpy(bytes, t, std::min<std::size_t>(std::strlen(t), s.length));
        if (rng_() % 8 == 0) bytes[s.length - 1] = 1;
    }

    std::string random_record(const RecordDefinition &d) {
        std::string r(d.record_length, '\0');
        for (char &c : r) c = static_cast<char>(rng_());
        for (const auto &k : d.keys)
            for (const auto &s : k.segments) put_edge(s, r.data() + s.offset);
        return r;
    }

    std::string random_value(const KeyDefinition &k) {
        std::string v(k.value_length(), '\0');
        std::size_t at = 0;
        for (const auto &s : k.segments) {
            put_edge(s, v.data() + at);
            at += s.length;
        }
        return v;
    }

    void run(bool in_routines);

    std::mt19937 rng_{20240611};
};

void RandomOperations::run(bool in_routines) {
    const std::string_view name = GetParam();
    const RecordDefinition &d = shipped::definition(name);
    RECORD_FILE f = open_known(name);
    select_record_file(f);
    Model model(d);
    std::map<long, int32_t> position_of;  // model seq -> the file's position
    std::map<int32_t, long> seq_of;
    long next_seq = 1;
    const std::string filler(d.record_length, '\x5a');

    auto expect_current = [&] {
        auto c = model.current();
        EXPECT_EQ(record_position(), c ? position_of.at(*c) : 0);
    };

    // In routines: each of 1 to 6 steps, begun without locks; those that
    // only read need no statement once the file's copy is read.
    int routine_steps = 0;
    int routines = 0, answered_from_copy = 0;
    bool wrote = false;
    auto end_routine = [&] {
        const bool used = db_->routine_used_files();
        EXPECT_TRUE(db_->end_routine(true).saved());
        ++routines;
        if (!wrote && !used) ++answered_from_copy;
    };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (in_routines && routine_steps == 0) {
            ASSERT_TRUE(db_->try_begin_routine(bbshost::Database::Snapshot::when_needed));
            routine_steps = 1 + static_cast<int>(rng_() % 6);
            wrote = false;
        }
        const KeyDefinition &k = d.keys[rng_() % d.keys.size()];
        std::string buffer = filler;
        switch (rng_() % 11) {
            case 0:
            case 1:
            case 2: {  // insert; fewer once the file is large
                if (model.size() > 120) break;
                wrote = true;
                const std::string r = random_record(d);
                const bool stored = model.insert(r, next_seq);
                ASSERT_EQ(insert_record(r.data()), stored ? 1 : 0);
                if (stored) {
                    position_of[next_seq] = record_position();
                    seq_of[record_position()] = next_seq;
                    ++next_seq;
                }
                break;
            }
            case 3:
            case 4:
            case 5: {  // get, with a buffer or without
                static const int16_t OPS[] = {GET_EQUAL, GET_GREATER, GET_GREATER_OR_EQUAL,
                                              GET_LESS_OR_EQUAL};
                const int16_t op = OPS[rng_() % 4];
                const std::string value = random_value(k);
                const bool with_buffer = rng_() % 2;
                auto expected = model.get(k.number, op, value);
                ASSERT_EQ(get_record(with_buffer ? buffer.data() : nullptr, value.data(), k.number,
                                     op),
                          expected ? 1 : 0)
                    << "key " << k.number << " op " << op;
                EXPECT_EQ(buffer, expected && with_buffer ? *expected : filler);
                break;
            }
            case 6:
            case 7:  // step
                ASSERT_EQ(query_record(QUERY_NEXT), model.next() ? 1 : 0);
                break;
            case 8: {  // read back at the current position on some key
                const int32_t position = record_position();
                if (position == 0) break;
                auto expected = model.get_at(seq_of.at(position), k.number);
                ASSERT_EQ(get_record_at(buffer.data(), position, k.number), 1);
                EXPECT_EQ(buffer, *expected);
                break;
            }
            case 9:
                wrote = true;
                ASSERT_EQ(delete_record(), model.remove() ? 1 : 0);
                break;
            case 10: {  // a deletion loop's step: remove, then look the value up again
                const auto removed = model.current_value();
                wrote = true;
                ASSERT_EQ(delete_record(), model.remove() ? 1 : 0);
                if (!removed) break;
                auto expected = model.get(removed->first, GET_EQUAL, removed->second);
                ASSERT_EQ(get_record(buffer.data(), removed->second.data(), removed->first, GET_EQUAL),
                          expected ? 1 : 0);
                EXPECT_EQ(buffer, expected ? *expected : filler);
                break;
            }
        }
        expect_current();
        if (HasFatalFailure()) return;
        if (in_routines && --routine_steps == 0) end_routine();
    }
    if (in_routines && routine_steps > 0) end_routine();
    if (in_routines && bbshost::ChangeWatch().available()) {
        EXPECT_GT(answered_from_copy, 10) << routines << " routines";
    }
    EXPECT_EQ(count(f), static_cast<int64_t>(model.size()));
    EXPECT_TRUE(bbshost::host_failures().empty());
}

TEST_P(RandomOperations, AgreeWithTheOrderedModel) { run(false); }
TEST_P(RandomOperations, AgreeWithTheOrderedModelInRoutines) { run(true); }

INSTANTIATE_TEST_SUITE_P(KnownFiles, RandomOperations,
                         ::testing::Values(shipped::RATE_FILE, shipped::CLASS_MAP_FILE,
                                           shipped::SURCHARGE_FILE, shipped::HOST_CLASS_FILE),
                         [](const auto &info) {
                             std::string n(info.param);
                             for (char &c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace records_test
