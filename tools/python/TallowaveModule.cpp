// The tallowave Python module: the transmit and receive chains, the band decoder and a trace
// of one reception, on numpy arrays.

#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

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
#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"
#include "driver/Transmitter.h"
#include "io/Resampler.h"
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
    for (ModulationMode modulation :
         {ModulationMode::Bpsk, ModulationMode::Qpsk, ModulationMode::QpskReverse}) {
        for (SymbolRate rate : {SymbolRate::Baud31, SymbolRate::Baud63, SymbolRate::Baud125}) {
            modes.push_back({modulation, rate});
        }
    }
    return modes;
}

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
    if (std::optional<ModeProfile> profile = ModeProfile::parse(name)) {
        return *profile;
    }
    throw py::value_error(name + " is not a mode: expected one of " + modeList() +
                          ", short forms such as Q63R, or B, Q, QR");
}

// Runs one of ModeProfile's checks, its message after the argument's name as ValueError.
template <class Check>
void checked(const char* argument, Check check) {
    try {
        check();
    } catch (const std::invalid_argument& error) {
        throw py::value_error(std::string(argument) + ": " + error.what());
    }
}

std::string shown(double value) {
    return py::repr(py::float_(value)).cast<std::string>();
}

double checkedCentre(double centre) {
    checked("centre", [&] { ModeProfile::checkCentre(centre); });
    return centre;
}

// The receivers tune to whole hertz, as tallowave -r does.
int16_t wholeCentre(double centre) {
    if (checkedCentre(centre) != std::floor(centre)) {
        throw py::value_error("centre must be a whole number of hertz to receive, not " +
                              shown(centre));
    }
    return static_cast<int16_t>(centre);
}

// The folder this module was loaded from.
std::filesystem::path moduleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

bool opens(const std::filesystem::path& path) {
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
    for (const std::filesystem::path& candidate :
         {std::filesystem::path("alphabet.txt"), folder / "../../../share/tallowave/alphabet.txt",
          folder / "alphabet.txt"}) {
        if (opens(candidate)) {
            return candidate.lexically_normal().string();
        }
    }
    return "alphabet.txt";
}

AlphabetTables loadTables(const py::object& alphabet) {
    std::string path = alphabet.is_none()
                           ? alphabetPath()
                           : py::module_::import("os").attr("fspath")(alphabet).cast<std::string>();
    if (path.find('\0') != std::string::npos) {
        throw py::value_error("alphabet: a path cannot hold a NUL byte");
    }
    try {
        // Silent: the module tells its caller by raising, never by printing.
        return AlphabetTables(path, "tallowave", "alphabet=PATH", nullptr);
    } catch (const std::runtime_error& error) {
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
    if (!py::isinstance<py::array_t<T>>(array)) {
        throw py::type_error(std::string(what) + " must be a numpy array of " + dtypes +
                             ", not of " + py::str(array.dtype()).cast<std::string>());
    }
    if (array.ndim() != 1) {
        throw py::value_error(std::string(what) + " must be one-dimensional, not of shape " +
                              py::str(array.attr("shape")).cast<std::string>());
    }
    return py::array_t<T, py::array::c_style>::ensure(array);
}

std::span<const int16_t> spanOf(const py::array_t<int16_t>& array) {
    return {array.data(), static_cast<std::size_t>(array.size())};
}

// Hands the vector's storage to numpy without copying it.
template <class T>
py::array_t<T> toArray(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule release(owned, [](void* pointer) { delete static_cast<std::vector<T>*>(pointer); });
    return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), release);
}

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
        return text.attr("encode")("utf-8").cast<std::string>();
    }
    throw py::type_error("text must be str or bytes, not " + typeName(text));
}

class SampleCollector : public SampleSink {
  public:
    void write(std::span<const int16_t> block) override {
        samples.insert(samples.end(), block.begin(), block.end());
    }
    void close() override {}
    uint64_t samplesWritten() const override { return samples.size(); }

    std::vector<int16_t> samples;
};

py::array_t<int16_t> transmit(const py::object& text, const std::string& mode, double centre,
                              double level, std::optional<int> preamble,
                              std::optional<int> postamble, std::optional<int> tail,
                              const std::string& frame, const py::object& alphabet) {
    const std::string phrase = phraseOf(text);
    EncodeSettings settings;
    settings.mode = parseMode(mode);
    if (frame == "short") {
        settings.useFrame(EncodeSettings::shortFrame);
    } else if (frame != "fldigi") {
        throw py::value_error("frame must be 'fldigi' or 'short', not '" + frame + "'");
    }
    settings.centre = centre;
    settings.level = level;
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
        py::gil_scoped_release release;
        TextReceiver receiver(modulation, frequency, tables);
        std::vector<TextReceiver::Character> characters;
        receiver.process(spanOf(array), characters);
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
            py::gil_scoped_release release;
            std::lock_guard hold(lock);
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
    TextReceiver receiver;
    std::string name;
    bool finished = false;
    std::mutex lock;
};

// The samples of a band as tallowave-decode reads them: blocks at the waveform rate, resampled from
// another rate block by block.
template <class T>
void decodeBlocks(std::span<const T> input, int rate, BandDecoder& decoder,
                  std::vector<TextFragment>& lines) {
    std::unique_ptr<Resampler> resampler;
    if (rate != sampleRate) {
        resampler = std::make_unique<Resampler>(rate, sampleRate);
    }
    std::vector<double> native;
    std::vector<double> resampled;
    std::vector<float> block;
    for (std::size_t start = 0;; start += decodeBlock) {
        const std::size_t length =
            std::min(decodeBlock, input.size() - std::min(start, input.size()));
        native.assign(input.begin() + static_cast<std::ptrdiff_t>(start),
                      input.begin() + static_cast<std::ptrdiff_t>(start + length));
        const std::vector<double>* source = &native;
        if (resampler) {
            resampler->convertBlock(native, resampled);
            source = &resampled;
        }
        block.assign(source->begin(), source->end());
        if (!block.empty()) {
            decoder.process(block, lines);
        }
        if (native.empty()) {
            break;
        }
    }
    decoder.finish(lines);
}

// The lines as tallowave-decode --json prints them.
std::string jsonLines(const std::vector<TextFragment>& lines) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (stream == nullptr) {
        throw std::bad_alloc();
    }
    std::unique_ptr<char, void (*)(void*)> owned(nullptr, std::free);
    try {
        FragmentPrinter printer(stream, FragmentPrinter::Format::Json, false);
        for (const TextFragment& line : lines) {
            printer.print(line);
        }
    } catch (...) {
        std::fclose(stream);
        owned.reset(buffer);
        throw;
    }
    std::fclose(stream);
    owned.reset(buffer);
    return std::string(buffer, size);
}

py::list decode(const py::handle& samples, int rate, std::optional<double> centre,
                std::optional<std::string> mode, std::pair<double, double> band, unsigned threads,
                const py::object& alphabet) {
    checked("sample_rate", [&] { ModeProfile::checkAudioRate(rate); });
    BandDecoder::Settings settings;
    settings.lowest = band.first;
    settings.highest = band.second;
    checked("band", [&] { ModeProfile::checkBand(band.first, band.second); });
    if (centre) {
        checkedCentre(*centre);
    }
    settings.centre = centre;
    if (mode) {
        settings.mode = parseMode(*mode);
    }
    if (threads > 1024) {
        throw py::value_error("threads must lie within 0 to 1024");
    }
    settings.threads = threads;
    const AlphabetTables tables = loadTables(alphabet);
    std::string json;
    auto run = [&](auto input) {
        py::gil_scoped_release release;
        BandDecoder decoder(settings, tables);
        std::vector<TextFragment> lines;
        decodeBlocks(input, rate, decoder, lines);
        json = jsonLines(lines);
    };
    if (py::isinstance<py::array_t<int16_t>>(samples)) {
        const auto array = oneDimensional<int16_t>(samples, "samples", "int16, float32 or float64");
        run(spanOf(array));
    } else if (py::isinstance<py::array_t<float>>(samples)) {
        const auto array = oneDimensional<float>(samples, "samples", "int16, float32 or float64");
        run(std::span<const float>(array.data(), static_cast<std::size_t>(array.size())));
    } else {
        const auto array = oneDimensional<double>(samples, "samples", "int16, float32 or float64");
        run(std::span<const double>(array.data(), static_cast<std::size_t>(array.size())));
    }
    py::list result;
    py::object loads = py::module_::import("json").attr("loads");
    std::size_t start = 0;
    for (std::size_t end = json.find('\n'); end != std::string::npos;
         start = end + 1, end = json.find('\n', start)) {
        result.append(loads(json.substr(start, end - start)));
    }
    return result;
}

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
        recorded->process(spanOf(array));
        recorded->finish();
    }
    using D = ReceptionTrace::Decimated;
    using S = ReceptionTrace::Symbol;
    const auto& d = recorded->decimated;
    const auto& s = recorded->symbols;
    py::tuple characters = charactersOf(recorded->characters);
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
    m.attr("MODES") = py::tuple(modes);
    py::register_exception<AlphabetUnreadable>(m, "AlphabetError", PyExc_OSError);

    m.def("alphabet_path", &alphabetPath,
          "alphabet_path() -> str\n\nThe alphabet file the functions read when no alphabet is "
          "given.");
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

    m.def(
        "decode", &decode, py::arg("samples"), py::arg("sample_rate") = sampleRate,
        py::arg("centre") = py::none(), py::arg("mode") = py::none(),
        py::arg("band") = std::pair<double, double>(200.0, 3500.0), py::arg("threads") = 0,
        py::arg("alphabet") = py::none(),
        R"(decode(samples, sample_rate=SAMPLE_RATE, centre=None, mode=None, band=(200.0, 3500.0), threads=0, alphabet=None) -> list

Finds, follows and decodes every signal of a band, as tallowave-decode does: returns the lines
that `tallowave-decode --json` prints, each as a dict with start and end (s), frequency (Hz),
mode (BPSK31 ... QPSK125R), baud, snr (dB) and text. samples is a one-dimensional int16,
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
