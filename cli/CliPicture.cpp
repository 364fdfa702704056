#include "CliPicture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "CliInfo.h"
#include "number/NumberScaling.h"

#ifdef ZIVORE_PICTURE
#include <dlfcn.h>

#include "picture/ModelPicture.h"
#include "picture/PictureModule.h"
#include "picture/PictureRequest.h"
#endif

namespace zivore::cli {

#ifdef ZIVORE_PICTURE

namespace {

// The value of a six-byte real as a double, which holds every one exactly.
double ToDouble(Real6 value) {
    const std::uint64_t bits = real6::BitsOf(value);
    const int exponent = real6::BiasedExponentOf(bits);
    if (exponent == 0) return 0;
    const double magnitude =
        std::ldexp(static_cast<double>(real6::SignificandOf(bits)), exponent - real6::kBias - real6::kFractionBits);
    return real6::IsNegativeBits(bits) ? -magnitude : magnitude;
}

// The places the picture module may be, all derived from where this
// program is (never from the working folder or the environment): beside it,
// as in the build tree, and in the library folder as installed beside the
// program's folder, wherever the installation was put. Without a name for
// this program, the library folder of the prefix it was built for.
std::vector<std::filesystem::path> ModulePlaces() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) {
        return {std::filesystem::path(ZIVORE_PICTURE_MODULE_INSTALLED) / ZIVORE_PICTURE_MODULE_FILE};
    }
    const std::filesystem::path folder = program.parent_path();
    return {folder / ZIVORE_PICTURE_MODULE_FILE,
            (folder / ZIVORE_PICTURE_MODULE_FROM_PROGRAM / ZIVORE_PICTURE_MODULE_FILE).lexically_normal()};
}

// The picture module of this program, opened once and kept open; raises an
// error that says why when it cannot be.
const ZivorePictureModule& PictureModule() {
    static const ZivorePictureModule* opened = nullptr;
    if (opened != nullptr) return *opened;
    const std::vector<std::filesystem::path> places = ModulePlaces();
    const std::filesystem::path* found = nullptr;
    for (const std::filesystem::path& place : places) {
        std::error_code error;
        if (std::filesystem::exists(place, error)) {
            found = &place;
            break;
        }
    }
    if (found == nullptr) {
        std::string looked;
        for (const std::filesystem::path& place : places) looked += (looked.empty() ? "" : " nor ") + place.string();
        throw std::runtime_error("the picture module is not installed: there is no " + looked);
    }
    const std::string name = found->string();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("the picture module cannot be loaded: " + std::string(why != nullptr ? why : name));
    }
    const auto* module = static_cast<const ZivorePictureModule*>(dlsym(handle, ZIVORE_PICTURE_MODULE_SYMBOL));
    if (module == nullptr) {
        dlclose(handle);
        throw std::runtime_error(name + " is no picture module: it has no " ZIVORE_PICTURE_MODULE_SYMBOL);
    }
    if (module->version != ZIVORE_PICTURE_MODULE_VERSION) {
        const std::string version = std::to_string(module->version);
        dlclose(handle);
        throw std::runtime_error("the picture module " + name + " is of version " + version +
                                 ", this zivore-cli needs version " + std::to_string(ZIVORE_PICTURE_MODULE_VERSION) +
                                 ": they come from different builds");
    }
    if (module->draw == nullptr) {
        dlclose(handle);
        throw std::runtime_error(name + " is no picture module: it draws nothing");
    }
    opened = module;
    return *opened;
}

// Appends the bytes the module hands over to a string; an error stays here
// and is raised once the module has returned.
struct Collected {
    std::string bytes;
    bool outOfMemory = false;

    static void Take(void* closure, const char* data, std::size_t length) {
        auto* collected = static_cast<Collected*>(closure);
        try {
            collected->bytes.append(data, length);
        } catch (const std::bad_alloc&) {
            collected->outOfMemory = true;
        }
    }
};

// The picture's bytes as the module draws them.
std::string Drawn(picture::Picture& picture, picture::PictureFormat format) {
    const ZivorePictureModule& module = PictureModule();
    ZivorePictureRequest request = picture::RequestOf(picture, format);
    Collected collected;
    request.write = &Collected::Take;
    request.closure = &collected;
    const char* error = module.draw(&request);
    if (error != nullptr) throw std::runtime_error(error);
    if (collected.outOfMemory) throw std::bad_alloc();
    return std::move(collected.bytes);
}

}  // namespace

bool DrawsPictures() { return true; }

std::string OpenPictureModule() {
    try {
        PictureModule();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

struct PictureMaker::Views {
    picture::Picture picture;
    // The destination's views are filled turned and mirrored but neither
    // scaled nor moved: the factor of a fit and the moves are known only
    // once the source has been read.
    PlacementPlan turn;
};

PictureMaker::PictureMaker(std::string file, const Unit* from, const Unit* to, Placement placement)
    : file_(std::move(file)), from_(from), to_(to), placement_(std::move(placement)) {}

PictureMaker::~PictureMaker() = default;

VertexObserver PictureMaker::Observer(const Placement& placement) {
    views_ = std::make_unique<Views>();
    views_->turn = PlanPlacement(placement, nullptr, Real6{});
    return [views = views_.get()](const VertexPoint& point) {
        std::array<double, 3> value{};
        for (std::size_t i = 0; i < value.size(); ++i) value[i] = ToDouble(point.value[i]);
        views->picture.source.Add(value, point.given);
        const PlacementPlan& turn = views->turn;
        std::array<double, 3> turned{};
        unsigned given = 0;
        for (std::size_t j = 0; j < turned.size(); ++j) {
            const auto from = static_cast<std::size_t>(turn.source[j]);
            turned[j] = turn.negate[j] ? -value[from] : value[from];
            if ((point.given >> from) & 1u) given |= 1u << j;
        }
        views->picture.destination.Add(turned, given);
    };
}

void PictureMaker::Write(const std::string& source, const ModelInfo& info) {
    picture::PictureFormat format = picture::PictureFormat::Png;
    picture::PictureFormatOf(file_, format);
    if (!views_ || info.vertexLines == 0) {
        throw std::runtime_error("no picture was drawn: the model has no vertex line");
    }
    picture::Picture& picture = views_->picture;
    std::string factor = FactorText(info);
    if (!factor.empty() && factor.front() == ' ') factor.erase(0, 1);
    picture.caption = std::filesystem::path(source).filename().string() + ": " + GroupedCount(info.vertexLines) +
                      (info.vertexLines == 1 ? " vertex" : " vertices") + ", scale factor " + factor;
    const auto describe = [&](picture::ModelViews& views, const char* title, const Unit* unit, bool scaled) {
        views.title = title;
        if (unit != nullptr) {
            views.unit = std::string(unit->name);
            views.metresPerUnit = static_cast<double>(unit->micrometres) / 1e6;
        }
        for (std::size_t i = 0; i < info.axes.size(); ++i) {
            const AxisRange& axis = info.axes[i];
            // The exact mode holds its values as decimals.
            views.sizeTexts[i] = axis.count == 0          ? "-"
                                 : scaled && info.decimal ? ExtentText(axis.decimalMin, axis.decimalMax)
                                 : scaled                 ? ExtentText(axis.scaledMin, axis.scaledMax)
                                 : info.decimal           ? ExtentText(axis.fileMin, axis.fileMax)
                                                          : ExtentText(axis.min, axis.max);
        }
    };
    describe(picture.source, "Source", from_, false);
    describe(picture.destination, "Destination", to_, true);

    // The destination as the conversion writes it: scaled (by the fit's
    // factor where it fits), then moved.
    double scale = 1;
    if (info.decimal) {
        scale = ToDouble(FactorFromValue(FormatDecimalFactor(info.decimalFactor), '.'));
    } else if (!(placement_.Active() && !placement_.scales)) {
        scale = ToDouble(info.factor);
    }
    std::array<double, 3> offset{};
    if (info.placed && info.decimal) {
        // The exact offsets come before the scaling: scaled, they are the moves of the picture.
        const PlacementPlan plan = PlanDecimalPlacement(placement_, info, info.decimalFactor);
        for (std::size_t j = 0; j < offset.size(); ++j) {
            if (!plan.moved[j]) continue;
            const DecimalValue moved =
                ScaleWide(plan.decimalOffset[j], plan.scales ? info.decimalFactor : ExactValueFactor());
            offset[j] = ToDouble(FactorFromValue(FormatDecimal(moved), '.'));
        }
        for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
            const AxisExtent& axis = info.placedAxes[j];
            picture.destination.sizeTexts[j] = axis.count == 0 ? "-" : ExtentText(axis.decimalMin, axis.decimalMax);
        }
    } else if (info.placed) {
        const PlacementPlan plan = PlanPlacement(placement_, &info, info.factor);
        for (std::size_t j = 0; j < offset.size(); ++j) {
            if (plan.moved[j]) offset[j] = ToDouble(ToReal6(plan.offset[j]));
        }
        for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
            const AxisExtent& axis = info.placedAxes[j];
            picture.destination.sizeTexts[j] = axis.count == 0 ? "-" : ExtentText(axis.min, axis.max);
        }
    }
    picture.destination.front.Finish();
    picture.destination.side.Finish();
    picture.destination.front.Transform(scale, offset[0], offset[1]);
    picture.destination.side.Transform(scale, offset[2], offset[1]);
    const std::string bytes = Drawn(picture, format);

    // Written beside its place and renamed into it, so that a picture that
    // fails half-way leaves an earlier one as it was.
    const std::filesystem::path path(file_);
    std::filesystem::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("the picture could not be written to " + file_);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("the picture could not be written to " + file_);
    }
}

#else

bool DrawsPictures() { return false; }

std::string OpenPictureModule() { return "this zivore-cli draws no pictures (it was built without Cairo)"; }

struct PictureMaker::Views {};

PictureMaker::PictureMaker(std::string file, const Unit* from, const Unit* to, Placement placement)
    : file_(std::move(file)), from_(from), to_(to), placement_(std::move(placement)) {}

PictureMaker::~PictureMaker() = default;

VertexObserver PictureMaker::Observer(const Placement& /*placement*/) { return {}; }

void PictureMaker::Write(const std::string& /*source*/, const ModelInfo& /*info*/) {
    throw std::runtime_error("this zivore-cli draws no pictures (it was built without Cairo)");
}

#endif

}  // namespace zivore::cli
