// The walk over the VRML97 node tree: grouping nodes become host group nodes with the same
// children in the same order; Shapes go to the shape translation; every other node is
// transparent and hands its children to the current host parent.
#include <memory>
#include <string>

#include "import_log.h"
#include "memory_charge.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

namespace {

using pel_import::kHostBytes;
using pel_import::kNodeWorkBytes;
using pel_import::kVisitBytes;
using vrml97::Node;

static_assert(sglSwitch::NONE == -2 && sglBillboard::AXIAL_ROT == 2);

// Farthest distance of the last level of detail.
constexpr float kFarthestRange = 1.0e7f;

bool has_def_name(const Node* node) { return !node->defName().empty(); }

}  // namespace

bool sglLoadFile_wrl::doCallback(sglNode* host_node, const void* vrml_node,
                                 const std::string& prefix, const std::string& type_name) {
  if (!m_callback) return true;
  // Whatever the callback writes into the event is dropped: the next event is written anew
  // (into the same string, so that the events of a walk cost no allocation each).
  m_event.assign(prefix).append(type_name);
  return m_callback(host_node, const_cast<void*>(vrml_node), m_event, m_callback_data);
}

void sglLoadFile_wrl::buildScene(sglGroup* parent, std::span<vrml97::Node* const> siblings) {
  for (const Node* node : siblings) travNode(parent, node);
}

// The host addresses levels and choices by position, while Inline, PROTO instances, Anchor and
// Collision hand the current parent as many host nodes as they hold: two or more are wrapped in
// an unnamed group and none gives an empty one, so that child k stays the world's choice k.
void sglLoadFile_wrl::buildChoices(sglGroup* parent, std::span<vrml97::Node* const> choices) {
  for (const Node* choice : choices) {
    const unsigned int first = parent->getNumChildren();
    travNode(parent, choice);
    if (parent->getNumChildren() == first + 1) continue;
    // Made even past the memory limit (the charge then fails): the positions must hold.
    charge(kHostBytes<sglGroup>);
    auto wrapper = std::make_unique<sglGroup>();
    while (parent->getNumChildren() > first) {
      wrapper->addChild(parent->getChild(first), true);
      parent->removeChildAt(first);
    }
    parent->addChild(wrapper.release(), true);
  }
}

void sglLoadFile_wrl::travNode(sglGroup* parent, const vrml97::Node* node) {
  const PathStep step(*this, node);
  struct RestoreVisiting {
    const vrml97::Node*& visiting;
    const vrml97::Node* outer;
    ~RestoreVisiting() { visiting = outer; }
  } restore_visiting{m_visiting, m_visiting};
  m_visiting = node;
  if (!charge(kVisitBytes)) return;
  const std::string& type = node->typeName();
  if (!doCallback(nullptr, node, "onParse:", type)) return;

  // A new host node is held here until its creation event decides: attached or destroyed.
  auto attach_if_accepted = [&](auto holder, const char* host_type) {
    if (doCallback(holder.get(), node, "onCreate:", host_type))
      parent->addChild(holder.release(), true);
  };
  // Named last: a named Transform among the children has renamed its parent, the node's own
  // name wins.
  auto name_and_attach = [&](auto holder, const char* host_type) {
    if (has_def_name(node)) holder->setName(node->defName());
    attach_if_accepted(std::move(holder), host_type);
  };

  if (type == "Group") {
    if (!charge(kHostBytes<sglGroup> + kHostBytes<sglGeode> + kNodeWorkBytes)) return;
    auto group = std::make_unique<sglGroup>();
    auto geode = std::make_unique<sglGeode>();
    if (has_def_name(node)) {
      group->setName(node->defName());
      geode->setName(node->defName());
    }
    // The empty geode first: the Shapes directly under this Group put their drawables in it.
    group->addChild(geode.release(), true);
    buildScene(group.get(), node->children());
    attach_if_accepted(std::move(group), "sglGroup");
  } else if (type == "Transform") {
    if (!charge(kHostBytes<sglTransform<float>> + kHostBytes<sglGeode> + kNodeWorkBytes)) return;
    auto transform = std::make_unique<sglTransform<float>>();
    // A named Transform also names its host parent; an unnamed one takes the parent's name.
    // Applied again after the children, whose own named Transforms have renamed this one.
    auto apply_naming = [&] {
      if (has_def_name(node)) {
        transform->setName(node->defName());
        parent->setName(node->defName());
      } else {
        transform->setName(parent->getName());
      }
    };
    apply_naming();
    transform->addChild(new sglGeode, true);
    buildScene(transform.get(), node->children());
    transform->setMatrix(sglMat4<float>(node->localMatrix().data()));
    apply_naming();
    attach_if_accepted(std::move(transform), "sglTransform");
  } else if (type == "LOD") {
    if (!charge(kHostBytes<sglLOD> + node->getFloats("range").size() * sizeof(float) +
                kNodeWorkBytes))
      return;
    auto lod = std::make_unique<sglLOD>();
    buildChoices(lod.get(), node->children());
    // Child k is drawn from range k to range k + 1: 0, the file's ranges, then far away.
    const auto ranges = node->getFloats("range");
    lod->setRange(0, 0.0f);
    for (std::size_t i = 0; i < ranges.size(); ++i)
      lod->setRange(static_cast<unsigned int>(i + 1), ranges[i]);
    lod->setRange(static_cast<unsigned int>(ranges.size() + 1), kFarthestRange);
    name_and_attach(std::move(lod), "sglLOD");
  } else if (type == "Switch") {
    if (!charge(kHostBytes<sglSwitch> + kNodeWorkBytes)) return;
    auto choice = std::make_unique<sglSwitch>();
    buildChoices(choice.get(), node->children());
    // VRML97's "no choice" (-1) is the host's NONE; other values pass unchecked.
    const int32_t which = node->getInt32("whichChoice");
    choice->setSelectedChild(which == -1 ? sglSwitch::NONE : which);
    name_and_attach(std::move(choice), "sglSwitch");
  } else if (type == "Billboard") {
    if (!charge(kHostBytes<sglBillboard> + kNodeWorkBytes)) return;
    auto billboard = std::make_unique<sglBillboard>();
    buildScene(billboard.get(), node->children());
    const auto axis = node->getFloats("axisOfRotation");
    if (axis.size() >= 3) billboard->setAxis(axis[0], axis[1], axis[2]);
    billboard->setMode(sglBillboard::AXIAL_ROT);
    name_and_attach(std::move(billboard), "sglBillboard");
  } else if (type == "Shape") {
    travShapeNode(parent, node);
  } else {
    // Anchor, Collision, Inline (its world's roots), PROTO instances and every other type.
    buildScene(parent, node->children());
  }
}
