// Interface skeleton: every load fails until the reader lands in the following commits.
#include "vrml97/vrml97.h"

namespace vrml97 {
namespace detail {
struct GraphData {
  LoadStatus status = LoadStatus::not_loaded;
  std::string empty;
  std::string message = "reader not built yet";
  std::vector<Warning> warnings;
};
}  // namespace detail

SceneGraph::SceneGraph() : data_(std::make_unique<detail::GraphData>()) {}
SceneGraph::~SceneGraph() = default;
bool SceneGraph::load(const std::string&) { return false; }
bool SceneGraph::loadFromMemory(std::string_view, const std::string&) { return false; }
bool SceneGraph::isOK() const { return false; }
LoadStatus SceneGraph::status() const { return data_->status; }
int SceneGraph::errorLineNumber() const { return 0; }
const std::string& SceneGraph::errorToken() const { return data_->empty; }
const std::string& SceneGraph::errorLineString() const { return data_->empty; }
const std::string& SceneGraph::errorFile() const { return data_->empty; }
const std::string& SceneGraph::errorMessage() const { return data_->message; }
const std::vector<Warning>& SceneGraph::warnings() const { return data_->warnings; }
std::span<Node* const> SceneGraph::rootNodes() const { return {}; }

// Node accessors: nodes cannot exist yet, so these are never reached.
const std::string& Node::typeName() const { static const std::string e; return e; }
const std::string& Node::defName() const { return typeName(); }
const std::string& Node::sourceFile() const { return typeName(); }
int Node::sourceLine() const { return 0; }
std::span<Node* const> Node::children() const { return {}; }
Node* Node::firstChildOfType(std::string_view) const { return nullptr; }
bool Node::hasField(std::string_view) const { return false; }
bool Node::isFieldGiven(std::string_view) const { return false; }
bool Node::fieldType(std::string_view, FieldType&) const { return false; }
bool Node::getBool(std::string_view) const { return false; }
int32_t Node::getInt32(std::string_view) const { return 0; }
float Node::getFloat(std::string_view) const { return 0; }
double Node::getTime(std::string_view) const { return 0; }
std::span<const float> Node::getFloats(std::string_view) const { return {}; }
std::span<const int32_t> Node::getInt32s(std::string_view) const { return {}; }
std::span<const double> Node::getTimes(std::string_view) const { return {}; }
std::span<const std::string> Node::getStrings(std::string_view) const { return {}; }
std::span<Node* const> Node::getNodes(std::string_view) const { return {}; }
void Node::localMatrix(float out[16]) const {
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
}  // namespace vrml97
