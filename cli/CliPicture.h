#pragma once
// --info --picture FILE: a picture of the model's size before and after the
// conversion, drawn while --info reads the source.

#include <memory>
#include <string>

#include "UnitScale.h"
#include "number/Real6.h"
#include "run/ModelInfo.h"
#include "run/Placement.h"

namespace zivore::cli {

// Whether this zivore-cli draws pictures (it needs Cairo).
bool DrawsPictures();

// Opens the module that draws the pictures, which zivore-cli loads only for
// a picture: "" once it is open, else why it cannot be (a missing module, or
// one that is broken or of another build).
std::string OpenPictureModule();

class PictureMaker {
public:
    // The picture goes to `file`; `from` and `to` are the units of the
    // source and the destination, or nullptr when they are not known; the
    // destination is drawn turned, mirrored and moved as `placement` says.
    PictureMaker(std::string file, const Unit* from, const Unit* to, Placement placement);
    ~PictureMaker();
    PictureMaker(const PictureMaker&) = delete;
    PictureMaker& operator=(const PictureMaker&) = delete;

    // The observer that takes the vertex lines of one reading of the source.
    VertexObserver Observer(const Placement& placement);

    // Draws the picture of the source read and writes it; raises an error
    // with its message when the source has no vertex line or the file cannot
    // be written.
    void Write(const std::string& source, const ModelInfo& info);

private:
    struct Views;
    std::string file_;
    const Unit* from_;
    const Unit* to_;
    Placement placement_;
    std::unique_ptr<Views> views_;
};

}  // namespace zivore::cli
