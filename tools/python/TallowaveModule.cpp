// The tallowave Python module: the transmit and receive chains, the band decoder and a trace
// of one reception, on numpy arrays.

#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "band/BandDecoder.h"
#include "band/FragmentPrinter.h"
#include "band/WaveformEncoder.h"
#include "channel/ChannelSimulator.h"
#include "channel/FadingPreset.h"
#include "channel/NoiseLevel.h"
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"
#include "driver/Transmitter.h"
#include "io/WaveformRateBlocks.h"
#include "tools/python/ReceptionTrace.h"

namespace py = pybind11;

namespace {

constexpr int sampleRate = ModeProfile::sampleRate;  // Hz, of every waveform taken and given
constexpr std::size_t decodeBlock = 16384;  // input samples per step, as tallowave-decode reads

// An alphabet file that cannot be read; raised in Python as tallowave.AlphabetError.
class AlphabetUnreadable : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every mode of the family, by its canonical name.
std::vector<ModeProfile> allModes() {
    std::vector<ModeProfile> modes;
    // Modulation is the outer loop and rate the inner one, so the nine modes come out as the three
    // BPSK rates, then the three QPSK ones, then the three reversed ones. Both the error text of
    // parseMode and the MODES tuple show this order.
    for (ModulationMode modulation :
         {ModulationMode::Bpsk, ModulationMode::Qpsk, ModulationMode::QpskReverse}) {
        for (SymbolRate rate : {SymbolRate::Baud31, SymbolRate::Baud63, SymbolRate::Baud125}) {
            modes.push_back({modulation, rate});
        }
    }
    return modes;
}

// Built from allModes() on each call, so the names offered in an error message match those in
// MODES. The separator goes in front of every name but the first, which leaves none trailing.
std::string modeList() {
    std::string list;
    for (const ModeProfile& mode : allModes()) {
        if (!list.empty()) {
            list += ", ";
        }
        list += mode.name();
    }
    return list;
}

ModeProfile parseMode(const std::string& name) {
    // ModeProfile::parse reports an unknown name with an empty optional; it becomes a ValueError
    // here, so callers get a usable profile or do not continue.
    if (std::optional<ModeProfile> profile = ModeProfile::parse(name)) {
        return *profile;
    }
    throw py::value_error(name + " is not a mode: expected one of " + modeList() +
                          ", short forms such as Q63R, or B, Q, QR");
}

// Runs one of ModeProfile's checks, its message after the argument's name as ValueError.
template <class Check>
void checked(const char* argument, Check check) {
    // pybind11 would turn std::invalid_argument into ValueError by itself. It is caught here only
    // to put the argument's name in front, as in "centre: ...". Exceptions of other types pass
    // through unchanged.
    try {
        check();
    } catch (const std::invalid_argument& error) {
        throw py::value_error(std::string(argument) + ": " + error.what());
    }
}

// Formats through Python's own repr, so a message shows the number as Python would print it:
// 1000.5 rather than the 1000.500000 of std::to_string. It creates Python objects, so the caller
// must hold the GIL.
std::string shown(double value) {
    return py::repr(py::float_(value)).cast<std::string>();
}

double checkedCentre(double centre) {
    checked("centre", [&] { ModeProfile::checkCentre(centre); });
    return centre;
}

// The receivers tune to whole hertz, as tallowave -r does.
int16_t wholeCentre(double centre) {
    // The range check runs first, because the cast below is defined only for values that fit
    // int16_t. Then 1000.0 equals its floor and passes, while 1000.5 has floor 1000 and raises
    // instead of being rounded silently.
    if (checkedCentre(centre) != std::floor(centre)) {
        throw py::value_error("centre must be a whole number of hertz to receive, not " +
                              shown(centre));
    }
    return static_cast<int16_t>(centre);
}

// The folder this module was loaded from.
std::filesystem::path moduleFolder() {
    Dl_info info{};
    // dladdr finds the shared object that contains a given address. Passing the address of a
    // function compiled into this module yields the module's own file, not the Python
    // interpreter's. On failure the empty path makes the folder candidates in alphabetPath
    // relative to the working directory.
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

bool opens(const std::filesystem::path& path) {
    // Tests by opening for reading rather than by existence, so a file the process may not read is
    // passed over and the search goes on to the next candidate.
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// alphabet.txt in the working directory if it opens, otherwise the one installed with the
// module (<prefix>/share/tallowave beside <prefix>/lib/python3/dist-packages), otherwise the
// one beside the module in the build tree.
std::string alphabetPath() {
    const std::filesystem::path folder = moduleFolder();
    // The order is the precedence, and the first candidate that opens wins. The search is repeated
    // on each call, so a change of working directory between two calls can change the answer.
    for (const std::filesystem::path& candidate :
         {std::filesystem::path("alphabet.txt"), folder / "../../../share/tallowave/alphabet.txt",
          folder / "alphabet.txt"}) {
        if (opens(candidate)) {
            // Normalising removes the upward steps from the text of the path: from
            // /usr/lib/python3/dist-packages, the three steps up lead to /usr, and the result
            // reads /usr/share/tallowave/alphabet.txt.
            return candidate.lexically_normal().string();
        }
    }
    // With no candidate open, the plain name is returned rather than an error raised, which leaves
    // it to the loading of the file to report the failure.
    return "alphabet.txt";
}

AlphabetTables loadTables(const py::object& alphabet) {
    // os.fspath accepts str, bytes and path objects such as pathlib.Path, and raises TypeError for
    // anything else, so an open file or a number is refused before any loading starts.
    std::string path = alphabet.is_none()
                           ? alphabetPath()
                           : py::module_::import("os").attr("fspath")(alphabet).cast<std::string>();
    // A std::string can hold a NUL, but a C path ends at the first one. Without this test,
    // "a.txt", a NUL and further text would open a.txt, a different file from the one named.
    if (path.find('\0') != std::string::npos) {
        throw py::value_error("alphabet: a path cannot hold a NUL byte");
    }
    try {
        // Silent: the module tells its caller by raising, never by printing.
        return AlphabetTables(path, "tallowave", "alphabet=PATH", nullptr);
    } catch (const std::runtime_error& error) {
        // The change of type is what selects the Python exception: AlphabetUnreadable is
        // registered as AlphabetError, while a plain std::runtime_error would surface as
        // RuntimeError.
        throw AlphabetUnreadable(error.what());
    }
}

std::string typeName(const py::handle& object) {
    return py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>();
}

// A one-dimensional numpy array of the dtype, contiguous: the array itself, or one copy of it
// when it is strided.
template <class T>
py::array_t<T> oneDimensional(const py::handle& object, const char* what, const char* dtypes) {
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(std::string(what) + " must be a numpy array of " + dtypes + ", not " +
                             typeName(object));
    }
    auto array = py::reinterpret_borrow<py::array>(object);
    // The element type must match and is never converted: an int32 array where int16 is wanted
    // raises TypeError instead of having its values narrowed. The check comes before ensure(),
    // which could otherwise convert some other types quietly.
    if (!py::isinstance<py::array_t<T>>(array)) {
        throw py::type_error(std::string(what) + " must be a numpy array of " + dtypes +
                             ", not of " + py::str(array.dtype()).cast<std::string>());
    }
    if (array.ndim() != 1) {
        throw py::value_error(std::string(what) + " must be one-dimensional, not of shape " +
                              py::str(array.attr("shape")).cast<std::string>());
    }
    // Callers walk the data as a plain span, which is right only if neighbouring elements are
    // adjacent in memory. A slice such as samples[::2] is not laid out so and is copied; a
    // contiguous array is returned as a new reference to the same object.
    return py::array_t<T, py::array::c_style>::ensure(array);
}

// The span owns nothing. The caller must keep the array object alive for as long as the span is
// used; the functions here do so with a local variable that outlasts the block in which the GIL is
// released.
std::span<const int16_t> spanOf(const py::array_t<int16_t>& array) {
    return {array.data(), static_cast<std::size_t>(array.size())};
}

// Hands the vector's storage to numpy without copying it.
template <class T>
py::array_t<T> toArray(std::vector<T>&& values) {
    // The vector moves to the heap because the array may outlive this call. The capsule becomes
    // the array's base object, and its deleter frees the vector when the last reference goes. As
    // the capsule takes ownership before the array is made, a failure in making the array still
    // frees the storage.
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule release(owned, [](void* pointer) { delete static_cast<std::vector<T>*>(pointer); });
    return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), release);
}

// Returns two parallel sequences: byte k of the text was delivered at positions[k], so both always
// have the same length. With no characters they are an empty bytes object and an empty array.
// Creates Python objects, so it needs the GIL.
py::tuple charactersOf(const std::vector<TextReceiver::Character>& characters) {
    std::string text;
    std::vector<int64_t> positions;
    text.reserve(characters.size());
    positions.reserve(characters.size());
    for (const TextReceiver::Character& character : characters) {
        text.push_back(static_cast<char>(character.value));
        positions.push_back(character.position);
    }
    return py::make_tuple(py::bytes(text), toArray(std::move(positions)));
}

std::string phraseOf(const py::object& text) {
    if (py::isinstance<py::bytes>(text)) {
        return text.cast<std::string>();
    }
    if (py::isinstance<py::str>(text)) {
        // Encoding can make the phrase longer than the str: "é" is one character in Python but the
        // two bytes C3 A9 here, and the encoder is handed both. bytes input skips this step and is
        // passed on byte for byte.
        return text.attr("encode")("utf-8").cast<std::string>();
    }
    throw py::type_error("text must be str or bytes, not " + typeName(text));
}

// Keeps the encoder's output in memory in place of a file. It touches no Python object, so
// transmit can let the encoder write to it with the GIL released and afterwards move the samples
// out without a copy.
class SampleCollector : public SampleSink {
  public:
    void write(std::span<const int16_t> block) override {
        samples.insert(samples.end(), block.begin(), block.end());
    }
    void close() override {}
    uint64_t samplesWritten() const override { return samples.size(); }

    std::vector<int16_t> samples;
};

// What channel() is asked for, as Python gives it.
struct ChannelArguments {
    // The lambda bound as channel() fills this struct from a braced list, by position. Fields must
    // stay in the order of that list: two neighbouring doubles exchanged on one side only would
    // still compile and swap their meaning.
    uint64_t seed;
    double gain, clock;
    // An empty optional means the option was not given, which differs from a given 0: fadingOf and
    // channelSettings test for presence, so a delay of 0.0 is an explicit override.
    std::optional<std::string> fading;
    std::optional<double> delay, spread;
    std::optional<std::pair<double, double>> qsb;
    double offset, drift;
    std::optional<double> snr, ebn0;
    // Read only when ebn0 is given, to convert it to an snr.
    std::string mode;
    std::vector<std::pair<double, double>> carriers;
    std::vector<std::pair<std::string, double>> mixes;
    std::optional<std::pair<double, double>> clicks;
};

double inRange(double value, double low, double high, const std::string& what) {
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too; "value < low || value > high" would let it through. Both limits are themselves
    // allowed.
    if (!(value >= low && value <= high)) {
        throw py::value_error(what + " must lie within " + shown(low) + " to " + shown(high) +
                              ", not " + shown(value));
    }
    return value;
}

std::optional<FadingPreset> fadingOf(const ChannelArguments& a) {
    if (!a.fading) {
        // Without a preset there is nothing for these two to override, so they are refused rather
        // than silently ignored.
        if (a.delay || a.spread) {
            throw py::value_error("delay and spread need fading");
        }
        return std::nullopt;
    }
    // The preset is held by value, so the overrides below change only this call's copy.
    std::optional<FadingPreset> preset = FadingPreset::find(*a.fading);
    if (!preset) {
        throw py::value_error("unknown fading '" + *a.fading + "': expected one of " +
                              FadingPreset::names());
    }
    if (a.delay) {
        // A delay is the lag between paths, so with a single path it would have no effect. Even an
        // explicit 0.0 is refused here.
        if (preset->paths == 1) {
            throw py::value_error("the flat preset has one path and no delay");
        }
        preset->delay = inRange(*a.delay, 0.0, 10.0, "delay");
    }
    // A spread that was not given falls back to the preset's own, which then passes through the
    // same range check. The delay, in contrast, is checked only when given.
    preset->spread = inRange(a.spread.value_or(preset->spread), 0.01, 50.0, "spread");
    return preset;
}

ChannelSettings channelSettings(const ChannelArguments& a) {
    ChannelSettings settings;
    settings.seed = a.seed;
    settings.gain = inRange(a.gain, -200.0, 200.0, "gain");
    settings.clock = inRange(a.clock, -100000.0, 100000.0, "clock");
    settings.fading = fadingOf(a);
    if (a.qsb) {
        settings.qsb = ChannelSettings::Qsb{inRange(a.qsb->first, 0.0, 60.0, "qsb depth"),
                                            inRange(a.qsb->second, 0.1, 3600.0, "qsb period")};
    }
    settings.offset = inRange(a.offset, -5000.0, 5000.0, "offset");
    settings.drift = inRange(a.drift, -100000.0, 100000.0, "drift");
    // Both would set the same field, settings.snr, so accepting the two together would mean
    // dropping one unnoticed. With neither given, settings.snr keeps its default.
    if (a.snr && a.ebn0) {
        throw py::value_error("give snr or ebn0, not both");
    }
    if (a.snr) {
        settings.snr = inRange(*a.snr, -200.0, 200.0, "snr");
    } else if (a.ebn0) {
        settings.snr =
            NoiseLevel::snrFromEbn0(inRange(*a.ebn0, -200.0, 200.0, "ebn0"), parseMode(a.mode));
    }
    for (auto [frequency, level] : a.carriers) {
        settings.carriers.push_back({inRange(frequency, 1.0, 5500.0, "carrier frequency"),
                                     inRange(level, -100.0, 60.0, "carrier level")});
    }
    for (const auto& [path, level] : a.mixes) {
        settings.mixes.push_back({path, inRange(level, -100.0, 60.0, "mix level")});
    }
    if (a.clicks) {
        settings.clicks =
            ChannelSettings::Clicks{inRange(a.clicks->first, 0.001, 1000.0, "clicks per second"),
                                    inRange(a.clicks->second, -100.0, 60.0, "clicks level")};
    }
    return settings;
}

py::array_t<int16_t> channel(const py::object& samples, const ChannelArguments& arguments) {
    auto array = oneDimensional<int16_t>(samples, "samples", "int16");
    // The settings are checked while the GIL is still held, because a range error formats its
    // message through Python.
    ChannelSimulator simulator(channelSettings(arguments));
    std::vector<int16_t> out;
    {
        // The inner scope ends before toArray, which creates Python objects and needs the GIL
        // back. Meanwhile array holds a reference, so the buffer under the span cannot be freed by
        // another thread.
        py::gil_scoped_release unlocked;
        out = simulator.process(spanOf(array));
    }
    return toArray(std::move(out));
}

py::array_t<int16_t> transmit(const py::object& text, const std::string& mode, double centre,
                              double level, std::optional<int> preamble,
                              std::optional<int> postamble, std::optional<int> tail,
                              const std::string& frame, const py::object& alphabet) {
    // The text is copied into a std::string up front, so the encoder needs no Python object once
    // the GIL is released.
    const std::string phrase = phraseOf(text);
    EncodeSettings settings;
    settings.mode = parseMode(mode);
    // "short" replaces the frame lengths; "fldigi" changes nothing, because it stands for the
    // values EncodeSettings starts with.
    if (frame == "short") {
        settings.useFrame(EncodeSettings::shortFrame);
    } else if (frame != "fldigi") {
        throw py::value_error("frame must be 'fldigi' or 'short', not '" + frame + "'");
    }
    settings.centre = centre;
    settings.level = level;
    // These must follow the choice of frame, since each falls back to the value the frame has just
    // set. With frame="short" and preamble=10 the lengths become 10, 4 and 0; done the other way
    // round, the frame would overwrite the 10.
    settings.preamble = preamble.value_or(settings.preamble);
    settings.postamble = postamble.value_or(settings.postamble);
    settings.tail = tail.value_or(settings.tail);
    settings.check();  // ValueError, as std::invalid_argument always is
    const AlphabetTables tables = loadTables(alphabet);
    SampleCollector out;
    {
        py::gil_scoped_release release;
        WaveformEncoder(settings, tables).encode(phrase, out);
    }
    return toArray(std::move(out.samples));
}

py::bytes receive(const py::handle& samples, const std::string& mode, double centre,
                  const py::object& alphabet) {
    const auto array = oneDimensional<int16_t>(samples, "samples", "int16");
    const ModeProfile modulation = parseMode(mode);
    const int16_t frequency = wholeCentre(centre);
    const AlphabetTables tables = loadTables(alphabet);
    std::string text;
    {
        // Everything that may raise through Python or read Python objects has been done by now.
        // The block works on C++ values only, and the bytes object is built after it, once the GIL
        // is held again.
        py::gil_scoped_release release;
        TextReceiver receiver(modulation, frequency, tables);
        std::vector<TextReceiver::Character> characters;
        receiver.process(spanOf(array), characters);
        // finish appends to the same vector as process, so the characters the decoder still held
        // come last in the text. Without this call the end of the message could be missing.
        receiver.finish(characters);
        for (const TextReceiver::Character& character : characters) {
            text.push_back(static_cast<char>(character.value));
        }
    }
    return py::bytes(text);
}

// The streaming receiver: a TextReceiver that one thread at a time may feed.
class Receiver {
  public:
    Receiver(const std::string& mode, double centre, const py::object& alphabet)
        : receiver(parseMode(mode), wholeCentre(centre), loadTables(alphabet)),
          name(receiver.profile().name()) {}

    py::tuple push(const py::handle& samples) {
        const auto array = oneDimensional<int16_t>(samples, "samples", "int16");
        std::vector<TextReceiver::Character> characters;
        {
            // The GIL is released before the lock is awaited, so a waiting thread does not stall
            // the interpreter. On leaving, destruction runs in reverse: the lock goes first, then
            // the GIL is retaken. In the opposite order, one thread could hold the lock while
            // waiting for the GIL and another the GIL while waiting for the lock, a deadlock.
            py::gil_scoped_release release;
            std::lock_guard hold(lock);
            // Tested under the lock, so a finish() in another thread falls either wholly before or
            // wholly after this push. The exception is a plain C++ one that needs no GIL;
            // unwinding takes the GIL back before pybind11 turns it into RuntimeError.
            if (finished) {
                throw std::logic_error("push() after finish(): the reception has ended");
            }
            receiver.process(spanOf(array), characters);
        }
        return charactersOf(characters);
    }

    py::tuple finish() {
        std::vector<TextReceiver::Character> characters;
        {
            py::gil_scoped_release release;
            std::lock_guard hold(lock);
            // Only the first call reaches the decoder; a later one returns an empty pair. The flag
            // is set after the receiver's finish() has returned, so an exception from that leaves
            // the reception open.
            if (!finished) {
                receiver.finish(characters);
                finished = true;
            }
        }
        return charactersOf(characters);
    }

    int64_t position() const { return receiver.position(); }
    const std::string& mode() const { return name; }

  private:
    // Must stay declared before name: members are initialised in declaration order, and name is
    // read from the receiver's profile. That is also why mode() gives the canonical name even when
    // a short form was passed in.
    TextReceiver receiver;
    std::string name;
    bool finished = false;
    std::mutex lock;
};

// The samples of a band at the waveform rate as tallowave-decode reads them: resampled from
// another rate block by block; samples that are not finite taken as 0 and counted.
template <class T>
std::vector<float> bandSamples(std::span<const T> input, int rate, int64_t& nonFinite) {
    std::vector<float> band;
    WaveformRateBlocks blocks(rate);
    std::vector<double> native;
    for (std::size_t start = 0;; start += decodeBlock) {
        const std::size_t length =
            std::min(decodeBlock, input.size() - std::min(start, input.size()));
        native.assign(input.begin() + static_cast<std::ptrdiff_t>(start),
                      input.begin() + static_cast<std::ptrdiff_t>(start + length));
        // One converter serves all the blocks, since a resampler has to carry its state across
        // block borders. The result is a reference, so it is copied into band before the next
        // convert call.
        const std::vector<double>& converted = blocks.convert(native);
        band.insert(band.end(), converted.begin(), converted.end());
        // The test comes after the conversion, so the empty block that marks the end of the input
        // also goes through convert and whatever that yields is kept. An empty input takes this
        // path on its first pass. The converter's count is read once, here, when it covers the
        // whole input.
        if (native.empty()) {
            nonFinite += blocks.nonFiniteSamples();
            return band;
        }
    }
}

// A number as tallowave-decode --json writes it and a JSON reader reads it back.
double printed(double value, int decimals) {
    // Rounding goes through decimal text so that the double is the one nearest to the printed
    // digits: the text "1.235" gives the value Python displays as 1.235. from_chars ignores the
    // locale, so the decimal point is always a dot.
    const std::string text = FragmentPrinter::fixed(value, decimals);
    double parsed = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    return parsed;
}

// A line as the dict of the record tallowave-decode --json prints for it.
py::dict lineRecord(const TextFragment& line) {
    py::dict record;
    // Positions count samples at the waveform rate, whatever rate the caller's array had, so the
    // divisor is sampleRate and not the sample_rate argument. At 11025 Hz a start of 22050 becomes
    // 2.0 seconds.
    record["start"] = printed(line.start / static_cast<double>(sampleRate), 3);
    record["end"] = printed(line.end / static_cast<double>(sampleRate), 3);
    record["frequency"] = printed(line.frequency, 2);
    record["mode"] = line.mode.name();
    record["baud"] = line.mode.baud();
    // A value that is not finite has no JSON number, so it becomes None. Both branches are wrapped
    // in py::object because the conditional needs one common type.
    record["snr"] = std::isfinite(line.snr) ? py::object(py::float_(printed(line.snr, 1)))
                                            : py::object(py::none());
    // Each byte stands for the character of its value, as in the JSON output.
    record["text"] = py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(
        line.text.data(), static_cast<Py_ssize_t>(line.text.size()), nullptr));
    return record;
}

py::list decode(const py::handle& samples, int rate, std::optional<double> centre,
                std::optional<std::string> mode, std::pair<double, double> band, unsigned threads,
                const py::object& alphabet) {
    checked("sample_rate", [&] { ModeProfile::checkAudioRate(rate); });
    BandDecoder::Settings settings;
    settings.lowest = band.first;
    settings.highest = band.second;
    checked("band", [&] { ModeProfile::checkBand(band.first, band.second); });
    // Only the range is checked: unlike receive and trace, which go through wholeCentre, this
    // accepts a fractional centre such as 1000.5.
    if (centre) {
        checkedCentre(*centre);
    }
    settings.centre = centre;
    if (mode) {
        settings.mode = parseMode(*mode);
    }
    // The parameter is unsigned, so pybind11 already refuses a negative number with TypeError. 0
    // passes, as the request for the default number of workers.
    if (threads > 1024) {
        throw py::value_error("threads must lie within 0 to 1024");
    }
    settings.threads = threads;
    const AlphabetTables tables = loadTables(alphabet);
    std::vector<TextFragment> lines;
    int64_t nonFinite = 0;
    // Generic over the span's element type, so each dtype branch below shares it. Resampling and
    // decoding both run without the GIL, which is back when the lambda returns. Results leave
    // through the captured lines and nonFinite, and the array behind the span must live until
    // then.
    auto run = [&](auto input) {
        py::gil_scoped_release release;
        lines = BandDecoder::decode(bandSamples(input, rate, nonFinite), settings, tables);
    };
    if (py::isinstance<py::array_t<int16_t>>(samples)) {
        const auto array = oneDimensional<int16_t>(samples, "samples", "int16, float32 or float64");
        run(spanOf(array));
    } else if (py::isinstance<py::array_t<float>>(samples)) {
        const auto array = oneDimensional<float>(samples, "samples", "int16, float32 or float64");
        run(std::span<const float>(array.data(), static_cast<std::size_t>(array.size())));
    } else {
        // Also the branch for unsuitable input: a list or an int32 array fails the checks in
        // oneDimensional, whose TypeError then names all three accepted dtypes.
        const auto array = oneDimensional<double>(samples, "samples", "int16, float32 or float64");
        run(std::span<const double>(array.data(), static_cast<std::size_t>(array.size())));
    }
    if (nonFinite > 0) {
        const std::string message =
            std::to_string(nonFinite) + " samples that were not finite read as 0";
        // A non-zero result means that the caller's warning filter turns this warning into an
        // exception. The Python error is then already set and has to be passed on as it is;
        // returning a list with an error pending would break the interpreter's rules.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) {
            throw py::error_already_set();
        }
    }
    py::list result;
    for (const TextFragment& line : lines) {
        result.append(lineRecord(line));
    }
    return result;
}

// Copies one member of every record into an array of its own; the pointer to member picks which.
// Element k comes from record k, so columns made from the same records line up, and the dtype
// follows the member's type: an int16_t level gives an int16 array.
template <class Record, class Field>
py::array_t<Field> column(const std::vector<Record>& records, Field Record::*field) {
    std::vector<Field> values;
    values.reserve(records.size());
    for (const Record& record : records) {
        values.push_back(record.*field);
    }
    return toArray(std::move(values));
}

py::object trace(const py::handle& samples, const std::string& mode, double centre,
                 const py::object& alphabet) {
    const auto array = oneDimensional<int16_t>(samples, "samples", "int16");
    const ModeProfile modulation = parseMode(mode);
    const int16_t frequency = wholeCentre(centre);
    const AlphabetTables tables = loadTables(alphabet);
    auto recorded = std::make_unique<ReceptionTrace>(modulation, frequency, tables);
    {
        py::gil_scoped_release release;
        // As in receive, process and then finish, on one recorder that collects every stage at
        // once. It must stay alive to the end of the function, because d and s below refer to
        // vectors inside it.
        recorded->process(spanOf(array));
        recorded->finish();
    }
    using D = ReceptionTrace::Decimated;
    using S = ReceptionTrace::Symbol;
    const auto& d = recorded->decimated;
    const auto& s = recorded->symbols;
    py::tuple characters = charactersOf(recorded->characters);
    // The fields fall into three groups, per decimated value, per symbol and per character. Arrays
    // within a group have equal length and share an index; across groups only the positions, which
    // all count consumed samples, relate one to another.
    return py::module_::import("types").attr("SimpleNamespace")(
        py::arg("sample_rate") = sampleRate,
        py::arg("decimated_position") = column(d, &D::position),
        py::arg("baseband_i") = column(d, &D::baseI), py::arg("baseband_q") = column(d, &D::baseQ),
        py::arg("filtered_i") = column(d, &D::i), py::arg("filtered_q") = column(d, &D::q),
        py::arg("level") = column(d, &D::level), py::arg("clock") = column(d, &D::clock),
        py::arg("symbol_position") = column(s, &S::position),
        py::arg("symbol_i") = column(s, &S::i), py::arg("symbol_q") = column(s, &S::q),
        py::arg("symbol_level") = column(s, &S::level),
        py::arg("phase_change") = column(s, &S::phaseChange), py::arg("bits") = column(s, &S::bit),
        py::arg("text") = characters[0], py::arg("character_position") = characters[1]);
}

}  // namespace

// The first argument has to equal the name the module is imported by, since Python looks up an
// initialisation function named after it. The body runs once, at import.
PYBIND11_MODULE(tallowave, m) {
    m.doc() = R"(The PSK31 family of narrow-band text modes on numpy arrays.

Waveforms are one-dimensional numpy int16 arrays at SAMPLE_RATE samples per second, the samples of
tallowave's waveform files. The modes (MODES) are BPSK, QPSK and reverse QPSK at 31.25, 62.5
and 125 baud: BPSK31, BPSK63, BPSK125, QPSK31, ..., QPSK125R (any case).
Every function releases the GIL while the C++ chain runs, so threads decode in parallel.

  transmit(text, mode, centre)     the waveform of a phrase, as tallowave-encode writes it
  receive(samples, mode, centre)   the decoded text, as tallowave -r prints it
  Receiver(mode, centre)           the same, fed block by block (push, finish)
  decode(samples, sample_rate)     every signal of a band, as tallowave-decode --json prints it
  trace(samples, mode, centre)     every stage of one reception, for study

The alphabet is alphabet.txt in the working directory if it opens, otherwise the one installed
with tallowave; every function takes another file as alphabet=PATH.)";
    m.attr("__version__") = TALLOWAVE_VERSION;
    m.attr("SAMPLE_RATE") = sampleRate;
    py::list modes;
    for (const ModeProfile& mode : allModes()) {
        modes.append(mode.name());
    }
    // Converted from the list to a tuple so that Python code cannot alter the sequence in place.
    m.attr("MODES") = py::tuple(modes);
    // OSError as the base lets a caller that already handles file errors catch this one with the
    // same except clause. Without the registration it would arrive as RuntimeError.
    py::register_exception<AlphabetUnreadable>(m, "AlphabetError", PyExc_OSError);

    m.def("alphabet_path", &alphabetPath,
          "alphabet_path() -> str\n\nThe alphabet file the functions read when no alphabet is "
          "given.");
    // The None defaults of preamble, postamble and tail arrive as empty optionals, which is how
    // transmit tells "use the frame's length" from an explicit 0.
    m.def(
        "transmit", &transmit, py::arg("text"), py::arg("mode") = "BPSK31",
        py::arg("centre") = 1000.0, py::arg("level") = 0.0, py::arg("preamble") = py::none(),
        py::arg("postamble") = py::none(), py::arg("tail") = py::none(),
        py::arg("frame") = "fldigi", py::arg("alphabet") = py::none(),
        R"(transmit(text, mode="BPSK31", centre=1000.0, level=0.0, preamble=None, postamble=None, tail=None, frame="fldigi", alphabet=None) -> numpy.ndarray

The waveform of the text: int16 samples at SAMPLE_RATE, the samples tallowave-encode writes
(steady carrier, preamble idle symbols, the text, postamble idle symbols, tail symbols of
steady carrier, fade-out). frame="fldigi" (32, 64 and 32 symbols) is decoded exactly by
fldigi; frame="short" is tallowave -x's (4, 4 and 0): with it, a 31-baud mode and a whole
centre they are the very samples tallowave -x writes. preamble, postamble and tail, when
given, replace the frame's. text is str (sent as UTF-8) or bytes; centre is in Hz, 17 to
5496, fractional ones reached by a fine frequency shift; level is the peak in dB below full
scale, 0 to 120.)");
    // The lambda gathers flat keyword arguments into one ChannelArguments, which Python never
    // sees. All but samples are keyword-only, so numbers as alike as gain and clock cannot be
    // confused by position. The empty lists for carriers and mixes are made once at import, but
    // each call converts them into new C++ vectors, so no call can affect the next.
    m.def(
        "channel",
        [](const py::object& samples, uint64_t seed, double gain, double clock,
           std::optional<std::string> fading, std::optional<double> delay,
           std::optional<double> spread, std::optional<std::pair<double, double>> qsb,
           double offset, double drift, std::optional<double> snr, std::optional<double> ebn0,
           std::string mode, std::vector<std::pair<double, double>> carriers,
           std::vector<std::pair<std::string, double>> mixes,
           std::optional<std::pair<double, double>> clicks) {
            return channel(samples, {seed, gain, clock, fading, delay, spread, qsb, offset, drift,
                                     snr, ebn0, mode, carriers, mixes, clicks});
        },
        py::arg("samples"), py::kw_only(), py::arg("seed") = 0, py::arg("gain") = 0.0,
        py::arg("clock") = 0.0, py::arg("fading") = py::none(), py::arg("delay") = py::none(),
        py::arg("spread") = py::none(), py::arg("qsb") = py::none(), py::arg("offset") = 0.0,
        py::arg("drift") = 0.0, py::arg("snr") = py::none(), py::arg("ebn0") = py::none(),
        py::arg("mode") = "BPSK31", py::arg("carriers") = std::vector<std::pair<double, double>>{},
        py::arg("mixes") = std::vector<std::pair<std::string, double>>{},
        py::arg("clicks") = py::none(),
        R"(channel(samples, *, seed=0, gain=0.0, clock=0.0, fading=None, delay=None, spread=None, qsb=None, offset=0.0, drift=0.0, snr=None, ebn0=None, mode="BPSK31", carriers=(), mixes=(), clicks=None) -> numpy.ndarray

The waveform (a one-dimensional int16 array at SAMPLE_RATE) through the simulated HF channel of
tallowave-channel, in its order: gain (dB), clock (transmitter ppm), fading (good, moderate,
poor, flutter, flat; delay in ms and spread in Hz override), qsb (depth dB, period s),
offset (Hz), drift (receiver ppm), snr (dB in 2500 Hz) or ebn0 (dB at the mode's bit rate),
carriers [(Hz, dB)], mixes [(file, dB)] and clicks (per second, dB). Levels are against the
mean power of the samples after the gain. Returns int16 samples, the very ones
tallowave-channel writes for the same options and seed.)");
    m.def("receive", &receive, py::arg("samples"), py::arg("mode") = "BPSK31",
          py::arg("centre") = 1000.0, py::arg("alphabet") = py::none(),
          R"(receive(samples, mode="BPSK31", centre=1000.0, alphabet=None) -> bytes

Decodes a waveform (a one-dimensional int16 array at SAMPLE_RATE) and returns the text that
`tallowave -r` prints between its setting lines and its closing line.)");

    py::class_<Receiver>(m, "Receiver", R"(Receiver(mode="BPSK31", centre=1000.0, alphabet=None)

A reception fed block by block, for live decoding: push() each block of int16 samples as it
arrives; each call returns the characters completed so far. Over any split of a waveform the
characters of all push() calls and of finish() are those of one receive() of the whole.)")
        .def(py::init<const std::string&, double, const py::object&>(), py::arg("mode") = "BPSK31",
             py::arg("centre") = 1000.0, py::arg("alphabet") = py::none())
        .def("push", &Receiver::push, py::arg("samples"),
             R"(push(samples) -> (bytes, numpy.ndarray)

Consumes a block of int16 samples; returns the characters it completed and, for each, the
number of samples consumed when the decoder delivered it (int64).)")
        .def("finish", &Receiver::finish,
             R"(finish() -> (bytes, numpy.ndarray)

At the end of the input: the characters the decoder still holds, as push() returns them.
Later calls return nothing; push() then raises RuntimeError.)")
        .def_property_readonly("position", &Receiver::position, "Samples consumed so far.")
        .def_property_readonly("mode", &Receiver::mode, "The mode's canonical name.");

    // Leaving out sample_rate declares the array to be at the waveform rate already. The default
    // band goes through the same check as one the caller gives.
    m.def(
        "decode", &decode, py::arg("samples"), py::arg("sample_rate") = sampleRate,
        py::arg("centre") = py::none(), py::arg("mode") = py::none(),
        py::arg("band") = std::pair<double, double>(200.0, 3500.0), py::arg("threads") = 0,
        py::arg("alphabet") = py::none(),
        R"(decode(samples, sample_rate=SAMPLE_RATE, centre=None, mode=None, band=(200.0, 3500.0), threads=0, alphabet=None) -> list

Finds, follows and decodes every signal of a band, as tallowave-decode does: returns the lines
that `tallowave-decode --json` prints, each as a dict with start and end (s), frequency (Hz),
mode (BPSK31 ... QPSK125R), baud, snr (dB, None when not known) and text. Samples that are not
finite are taken as 0, with one RuntimeWarning. Safe to call from many threads at once. samples is a one-dimensional int16,
float32 or float64 array in 16-bit units at sample_rate (1000 to 384000 Hz, resampled to
SAMPLE_RATE). centre decodes the one signal near it, mode fixes the mode, threads=0 uses one
worker per core.)");
    m.def("trace", &trace, py::arg("samples"), py::arg("mode") = "BPSK31",
          py::arg("centre") = 1000.0, py::arg("alphabet") = py::none(),
          R"(trace(samples, mode="BPSK31", centre=1000.0, alphabet=None) -> types.SimpleNamespace

One reception with every stage recorded from the chain's own values. Positions count the
samples consumed (divide by sample_rate for seconds). Per decimated value (about 500 a second):
  decimated_position, baseband_i, baseband_q   the decimated baseband entering the matched filter
  filtered_i, filtered_q                       the matched filter's output
  level, clock                                 its level figure (about 3 dB a step) and the symbol
                                               clock after its advance (65536 = one symbol)
Per symbol:
  symbol_position, symbol_i, symbol_q, symbol_level   the symbol vector the decoder received
  phase_change   degrees from the previous symbol vector, -180 to 180
  bits           the bit the decoder decided on that symbol (for QPSK, the Viterbi decision
                 of 20 symbols before)
And text, character_position: the characters, as Receiver.push returns them.)");
}
