// The recording test machine behind the Machine interface: it logs each
// service call, collects the console bytes, feeds scripted keys, keeps files
// and the environment in memory, and fails the heap allocations a test names.
#include "support/test_machine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Plays the part of DOS and the BIOS for the program under test, wholly in memory.
// use_test_machine resets the one machine and points both Current and CurrentMachine at it, so it
// has to run before anything else here, as the service functions follow Current unchecked. The
// program then reaches those functions through the table, and they record into the machine and
// take keys, files and failures from it. File contents pass through OpenFiles on the way: copied
// in at open, and stored back at close.
static TestMachine *Current = nullptr;

static std::string upper(const std::string &name)
{
    std::string u = name;
    // toupper is undefined for negative values, so Shift-JIS bytes above 7Fh go through unsigned
    // char first.
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// An open file: its name, where reading stands, what has been written.
struct OpenFile {
    int in_use;
    int mode;
    // Set by a write that finds the budget used up; test_close then keeps the data out of the
    // machine's files.
    int failed;
    std::string name;
    std::string data;
    size_t pos;
};

// A handle is an index into this list. Closed entries stay in place, so the other handles keep
// their meaning, and test_open reuses them.
static std::vector<OpenFile> OpenFiles;

static int next_key(int wait)
{
    TestMachine &m = *Current;
    if (!m.typeahead.empty()) {
        int b = static_cast<unsigned char>(m.typeahead[0]);
        m.typeahead.erase(0, 1);
        return b;
    }
    if (!m.keys.empty()) {
        int b = m.keys.front();
        m.keys.pop_front();
        return b;
    }
    if (!wait)
        return -1;
    // A waiting read has to return something, so it gets ESC, and the count lets a test notice
    // that its script was too short.
    m.reads_past_script++;
    return 0x1B;
}

static Registers test_service(int interrupt, Registers in)
{
    TestMachine &m = *Current;
    ServiceCall call{interrupt, in, std::string()};
    Registers out = in;
    int ah = in.ax >> 8;
    if (interrupt == INT_DOS) {
        if (ah == 0x02) {
            call.bytes.assign(1, static_cast<char>(in.dx & 0xFF));
            m.output += call.bytes;
        } else if (ah == 0x09) {
            const char *text = static_cast<const char *>(in.ds_dx);
            const char *end = std::strchr(text, '$');
            call.bytes.assign(text, end != nullptr ? end - text : std::strlen(text));
            m.output += call.bytes;
        } else if (ah == 0x40) {
            call.bytes.assign(static_cast<const char *>(in.ds_dx), in.cx);
            // Bytes written by handle are kept per handle and do not appear in output.
            m.handles[in.bx] += call.bytes;
            out.ax = in.cx;
        } else if (ah == 0x07) {
            out.ax = static_cast<uint16_t>((in.ax & 0xFF00) | next_key(1));
        } else if (ah == 0x06) {
            int b = next_key(0);
            // Polling does not wait: with no key left AL is 0, and reads_past_script stays as it
            // was.
            out.ax = static_cast<uint16_t>((in.ax & 0xFF00) | (b < 0 ? 0 : b));
        } else if (ah == 0x0C) {
            m.typeahead.clear();
        }
    } else if (machine_state_service(&m, interrupt, in, &out) && interrupt == INT_PC98_KEYS && in.ds_dx != nullptr) {
        // Copied only after machine_state_service has run, so that a definition it reads out is
        // already in the buffer.
        call.bytes.assign(static_cast<const char *>(in.ds_dx), 6);
    }
    m.calls.push_back(call);
    return out;
}

static void *test_alloc(size_t size)
{
    TestMachine &m = *Current;
    // Counted before the check, so failed requests use up a number too: with fail_from at 3,
    // requests 1 and 2 succeed and all later ones fail.
    m.allocations++;
    if ((m.fail_from >= 0 && m.allocations >= m.fail_from) || m.failing.count(m.allocations) != 0)
        return nullptr;
    m.live_blocks++;
    // A size of 0 becomes 1 because calloc may return null for 0, which the caller would take for
    // a failure.
    return std::calloc(size == 0 ? 1 : size, 1);
}

static void test_free(void *block)
{
    Current->live_blocks--;
    std::free(block);
}

static int test_open(const char *name, int mode)
{
    TestMachine &m = *Current;
    std::string key = upper(name);
    if (m.unopenable.count(key) != 0)
        return -1;
    if (mode == FILE_READ && m.files.count(key) == 0)
        return -1;
    // Reading works on a copy taken now. Writing starts empty and leaves the stored file untouched
    // until the close.
    OpenFile f{1, mode, 0, key, mode == FILE_READ ? m.files[key] : std::string(), 0};
    for (size_t i = 0; i < OpenFiles.size(); i++) {
        if (!OpenFiles[i].in_use) {
            OpenFiles[i] = f;
            return static_cast<int>(i);
        }
    }
    OpenFiles.push_back(f);
    return static_cast<int>(OpenFiles.size() - 1);
}

static OpenFile *open_file(int handle)
{
    if (handle < 0 || static_cast<size_t>(handle) >= OpenFiles.size() || !OpenFiles[handle].in_use)
        return nullptr;
    return &OpenFiles[handle];
}

static long test_read(int handle, unsigned char *buffer, long size)
{
    OpenFile *f = open_file(handle);
    if (f == nullptr || f->mode != FILE_READ)
        return -1;
    long n = static_cast<long>(f->data.size() - f->pos);
    if (n > size)
        n = size;
    const long fails_at = Current->read_fails_at;
    // With read_fails_at at 10 and a 25-byte file, a request for 16 bytes gets 10 and the next one
    // gets -1. This test precedes the shortening below, so a reader sees the good bytes first.
    if (fails_at >= 0 && f->pos >= static_cast<size_t>(fails_at))
        return -1;
    if (fails_at >= 0 && static_cast<long>(f->pos) + n > fails_at)
        n = fails_at - static_cast<long>(f->pos);
    std::memcpy(buffer, f->data.data() + f->pos, n);
    f->pos += n;
    return n;
}

static int test_rewind(int handle)
{
    OpenFile *f = open_file(handle);
    if (f == nullptr)
        return -1;
    // Runs before the reload below, so contents the callback puts into files are what the next
    // pass reads.
    if (Current->on_rewind)
        Current->on_rewind();
    // A file rewritten in place is seen anew from its start.
    if (f->mode == FILE_READ && Current->files.count(f->name) != 0)
        f->data = Current->files[f->name];
    f->pos = 0;
    return 0;
}

static long test_write(int handle, const unsigned char *buffer, long size)
{
    TestMachine &m = *Current;
    OpenFile *f = open_file(handle);
    if (f == nullptr || f->mode != FILE_WRITE)
        return -1;
    if (m.write_budget >= 0) {
        if (m.write_budget == 0) {
            f->failed = 1;
            return -1;
        }
        // A budget of 10 and writes of 6 bytes each give 6, then a short 4, then -1.
        if (size > m.write_budget)
            size = m.write_budget;
        m.write_budget -= size;
    }
    f->data.append(reinterpret_cast<const char *>(buffer), size);
    return size;
}

// A written file replaces the old one only when it was closed complete, as
// the host's replacement by rename does.
static int test_close(int handle)
{
    TestMachine &m = *Current;
    OpenFile *f = open_file(handle);
    if (f == nullptr)
        return -1;
    int status = 0;
    if (f->mode == FILE_WRITE) {
        if (f->failed || m.close_fails)
            status = -1;
        else
            m.files[f->name] = f->data;
    }
    // The handle is released even when the close reports failure.
    f->in_use = 0;
    return status;
}

static const char *test_env(const char *name)
{
    auto it = Current->env.find(name);
    // The pointer leads into the map's own string and holds only until that entry is changed or
    // removed.
    return it == Current->env.end() ? nullptr : it->second.c_str();
}

static void test_finish()
{
    Current->finished++;
}

// Filled by position, so the order must match the members of Machine.
static const Machine TestMachineTable = {
    test_service, test_alloc, test_free, test_open, test_read, test_rewind,
    test_write, test_close, test_env, test_finish,
};

TestMachine &use_test_machine()
{
    static TestMachine machine;
    // Assigned in place, so references from earlier calls still name the machine, now with its
    // defaults.
    machine = TestMachine();
    machine.cursor_shape = START_CURSOR_SHAPE;
    machine.ansi_answer = 0xFF;
    OpenFiles.clear();
    Current = &machine;
    CurrentMachine = &TestMachineTable;
    return machine;
}

TestMachine &test_machine()
{
    return *Current;
}

void TestMachine::type(const std::string &bytes)
{
    for (char c : bytes)
        keys.push_back(static_cast<unsigned char>(c));
}

std::string TestMachine::file(const std::string &name) const
{
    auto it = files.find(upper(name));
    // A missing file and an empty one look alike here; has_file tells them apart.
    return it == files.end() ? std::string() : it->second;
}

bool TestMachine::has_file(const std::string &name) const
{
    return files.count(upper(name)) != 0;
}

void TestMachine::clear_record()
{
    // The allocation count and the handle output stay, so fail_from goes on counting from the same
    // start.
    calls.clear();
    output.clear();
}

std::vector<ServiceCall> TestMachine::calls_of(int interrupt, int function) const
{
    std::vector<ServiceCall> found;
    for (const ServiceCall &c : calls) {
        if (c.interrupt != interrupt)
            continue;
        // INT DCh carries its function number in CL, the other interrupts in AH.
        int f = interrupt == INT_PC98_KEYS ? (c.in.cx & 0xFF) : (c.in.ax >> 8);
        if (function < 0 || f == function)
            found.push_back(c);
    }
    return found;
}
