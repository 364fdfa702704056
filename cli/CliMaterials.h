#pragma once
// The material files of a model: the .mtl files its mtllib lines name, and
// the textures and other maps those name, copied unchanged beside a
// destination in another folder under the same relative paths.

#include <functional>
#include <string>
#include <vector>

namespace zivore::cli {

// The files that the `mtllib` lines of the model `source` name, in their
// order, each once. The model may be of any size: it is read in blocks, and
// only the lines in which "mtllib" occurs are looked at. A model that cannot
// be read names none.
std::vector<std::string> MaterialLibrariesOf(const std::string& source);

// Copies the material files of the model `source` beside `destination`: the
// `libraries` its `mtllib` lines name, and the files their map statements name
// (map_Kd, map_Bump, bump, norm, disp, decal, refl and every other map_
// statement: the statement's last word, after its options). A
// file already there with the same bytes is left alone, one with other bytes
// is replaced only with `force`; `warn` is told of each file that is
// missing, left as it was, not a relative path below the model's folder, or
// that could not be copied. Nothing of this fails the run.
void CarryMaterials(const std::string& source,
                    const std::string& destination,
                    const std::vector<std::string>& libraries,
                    bool force,
                    const std::function<void(const std::string&)>& warn);

}  // namespace zivore::cli
