// What the walks over the document's assembly tree write: a first walk finds the geometry and
// appearances met more than once, the second writes a Transform per placed group, under a
// name no other node of the file has, the Shapes of every visible mesh actor, and a progress
// report per actor.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CPelVRMLLoader.h"
#include "assembly_walk.h"
#include "def_names.h"
#include "export_state.h"
#include "geometry_plan.h"
#include "number_format.h"
#include "placement.h"
#include "shape_sharing.h"

namespace {

using pel_export::AxisAngle;
using pel_export::Placement;

// A scale the decomposition found beyond float's range is written as 0 (finite_or_zero).
void write_transform_header(FILE* file, const std::string& name, const Placement& p) {
  pel_export::TextBuffer out(file);
  const AxisAngle& r = p.rotation;
  out.put("DEF ");
  out.put(name);
  out.put(" Transform {\ncenter 0.0 0.0 0.0 rotation ");
  out.put_fixed6_each({r.axis[0], r.axis[1], r.axis[2], r.angle}, " ");
  out.put("scale ");
  out.put_fixed6_each({p.scale[0], p.scale[1], p.scale[2]}, " ");
  if (p.sheared) {
    const AxisAngle& o = p.scale_orientation;
    out.put("scaleOrientation ");
    out.put_fixed6_each({o.axis[0], o.axis[1], o.axis[2], o.angle}, " ");
  }
  out.put("translation ");
  out.put_fixed6_each({p.translation[0], p.translation[1], p.translation[2]}, " ");
  out.put("\nchildren[\n");
}

// One more actor written: "done / total" and its fraction. A total of 0 (an actor handed in
// as the root) reads as complete rather than as a division by zero.
void report_actor_progress(uint32_t done, uint32_t total) {
  const std::string text = std::to_string(done) + " / " + std::to_string(total);
  const float fraction = total == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(total);
  if (sglModelLoader::ProgressCallback progress = sglModelLoader::GetCallbackProgress())
    progress(fraction, text.c_str());
}

// Each geoset of the actor's geode, in order; `primitives` grows by the count of every one.
// False when the actor presents no geode.
template <typename F>
bool for_each_geoset(CPelActor& actor, long& primitives, F&& visit) {
  auto* geode = dynamic_cast<sglGeode*>(actor.GetPresentable());
  if (!geode) return false;
  for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
    auto* set = dynamic_cast<sglGeoSet*>(geode->getGeometry(i));
    if (!set) continue;
    primitives += set->getNumPrims();
    if (!visit(*set)) break;
  }
  return true;
}

}  // namespace

// The first walk: every Shape the second will write (a Shape for each set whose block can be
// written whole), for the sharing to find the repeated nodes among them.
class CPelVRMLLoader::SharingFinder : public pel_export::AssemblyVisitor {
 public:
  SharingFinder(const CPelVRMLLoader& loader, pel_export::ShapeSharing& sharing)
      : m_loader(loader), m_sharing(sharing) {}
  void open_transform(CPelAssyNode&, const sglMat4<float>&) override {}
  void close_transform() override {}
  long actor(CPelActor& actor) override {
    long primitives = 0;
    for_each_geoset(actor, primitives, [&](sglGeoSet& set) {
      const pel_export::GeometryPlan plan = m_loader.PlanOf(&actor, &set);
      if (plan.writable) m_sharing.add(actor, set, plan, m_loader.AppearanceKeyOf(&actor, &set));
      return true;
    });
    return primitives;
  }

 private:
  const CPelVRMLLoader& m_loader;
  pel_export::ShapeSharing& m_sharing;
};

// The second walk, which writes the file.
class CPelVRMLLoader::TreeWriter : public pel_export::AssemblyVisitor {
 public:
  TreeWriter(CPelVRMLLoader& loader, FILE* file, pel_export::ShapeSharing& sharing)
      : m_loader(loader), m_file(file), m_sharing(sharing) {}
  void open_transform(CPelAssyNode& node, const sglMat4<float>& placement) override {
    std::string name = node.GetName();
    m_loader.CreateVRMLName(name);
    write_transform_header(m_file, m_names.unique(name), pel_export::decompose(placement));
  }
  void close_transform() override { std::fputs("]}\n", m_file); }
  long actor(CPelActor& actor) override {
    return m_loader.WriteActorShapes(m_file, actor, m_sharing);
  }
  // After a failed write (a full disk) nothing more is written: the export has failed.
  bool stopped() const override { return m_loader.m_state->failed(); }

 private:
  CPelVRMLLoader& m_loader;
  FILE* m_file;
  pel_export::ShapeSharing& m_sharing;
  pel_export::DefNames m_names;
};

long CPelVRMLLoader::WriteSceneGraph(FILE* file, CPelAssyNode* node) {
  if (!node || !file) return 0;
  pel_export::ShapeSharing sharing(
      [this](CPelActor& actor, sglGeoSet& set) { return PlanOf(&actor, &set); });
  SharingFinder finder(*this, sharing);
  pel_export::walk_assembly(*node, finder);
  TreeWriter writer(*this, file, sharing);
  return pel_export::walk_assembly(*node, writer);
}

long CPelVRMLLoader::WriteActorShapes(FILE* file, CPelActor& actor,
                                      pel_export::ShapeSharing& sharing) {
  long primitives = 0;
  const bool geode = for_each_geoset(actor, primitives, [&](sglGeoSet& set) {
    // The Shapes the first walk met come in the same order. A USE needs no plan of its own;
    // for anything else a Shape is opened only for a set that can be written whole, so none
    // stays open.
    const pel_export::ShapeSharing::Shape* shape = sharing.next(actor, set);
    const bool used = shape && sharing.geometry_written(*shape);
    const pel_export::GeometryPlan plan = used ? pel_export::GeometryPlan{} : PlanOf(&actor, &set);
    if (!used && !plan.writable) return true;
    WriteAppearance(file, &actor, &set,
                    shape ? sharing.appearance_use(*shape) : pel_export::NodeUse{});
    WriteGeometry(file, &actor, &set, plan,
                  shape ? sharing.geometry_use(*shape) : pel_export::NodeUse{});
    if (!std::ferror(file)) return true;
    m_state->stream_failed(errno);
    return false;
  });
  // An actor whose presentable is no geode writes nothing and reports nothing.
  if (geode) report_actor_progress(++m_num_done, m_num_actors);
  return primitives;
}
