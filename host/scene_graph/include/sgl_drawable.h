// Drawables of the host scene graph: the state they are drawn with, and the geometry sets.
#pragma once

#include <memory>
#include <vector>

#include "sgl_bound.h"
#include "sgl_object.h"
#include "sgl_statelet.h"

// Something a geode draws. It carries numbered states; each state is an ordered list of
// statelets and a list of texture-coordinate sets. A drawable holds a reference on every
// statelet and data array it is given and releases them when replaced or destroyed.
class sglDrawable : public sglObject {
 public:
  class StateElement {
   public:
    StateElement(const std::vector<sglStatelet*>& statelets, std::vector<sglTexCoords> texcoords);
    ~StateElement();
    StateElement(const StateElement&) = delete;
    StateElement& operator=(const StateElement&) = delete;

    // The statelets in the order given (entries may be null).
    const std::vector<sglStatelet*>& getStatelets() const { return m_statelets; }
    // The texture-coordinate sets, first set first.
    const std::vector<sglTexCoords>& getTexCoordList() const { return m_texcoords; }

   private:
    friend class sglDrawable;
    StateElement() = default;  // the drawable's state 0 before it is set
    // Takes the new statelets' references before it drops the old ones, so that statelets
    // common to both survive the exchange.
    void assign(const std::vector<sglStatelet*>& statelets, std::vector<sglTexCoords> texcoords);
    std::vector<sglStatelet*> m_statelets;
    std::vector<sglTexCoords> m_texcoords;
  };

  sglDrawable() = default;
  ~sglDrawable() override;

  // Sets state `index` to the statelets and one texture-coordinate set (copied, so a
  // temporary may be destroyed afterwards). Replaces what state `index` held.
  void setState(unsigned int index, const std::vector<sglStatelet*>& statelets,
                const sglTexCoords& texcoords);
  // Same, with a texture-coordinate set that may be null (no texture coordinates).
  void setState(unsigned int index, const std::vector<sglStatelet*>& statelets,
                sglTexCoords* texcoords);
  // State `index`, or null when it was never set.
  StateElement* getState(unsigned int index) const {
    if (index >= m_num_states) return nullptr;
    if (index == 0) return m_has_state0 ? const_cast<StateElement*>(&m_state0) : nullptr;
    return m_more_states[index - 1].get();
  }
  unsigned int getNumStates() const { return m_num_states; }

  void enableDisplayList(bool on) { m_display_list = on; }
  bool isDisplayListEnabled() const { return m_display_list; }

  // Extends `box` by the drawable's vertices moved by `matrix` (row vectors).
  virtual void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const;

 private:
  void putState(unsigned int index, const std::vector<sglStatelet*>& statelets,
                std::vector<sglTexCoords> texcoords);
  // State 0, the one nearly every drawable has, is held in place: most drawables need no list
  // and no block of their own for it.
  StateElement m_state0;
  bool m_has_state0 = false;
  std::vector<std::unique_ptr<StateElement>> m_more_states;  // states 1 and up
  unsigned int m_num_states = 0;
  bool m_display_list = false;
};

// One attribute list of a geometry set as it was handed over; the ints are kept as given.
struct sglAttribute {
  sglDataPtr* data = nullptr;
  int binding = 0;
  int type = 0;
  int components = 0;
  int stride = 0;
  int offset = 0;
};

// One index list of an indexed geometry set; the two ints are kept as given.
struct sglIndexList {
  sglDataPtr* data = nullptr;
  int stride = 0;
  int offset = 0;
};

// A geometry set: coordinates, normals and colours, and a primitive count.
// Kinds are told apart by getPrimType(). A set may make its geometry on first use (the
// analytic primitives do): its coordinates, normals and index lists are then made the first
// time one of them is read or replaced. Such a set may tell its primitive count and its bounds
// without making its geometry (the primitives do); either is the same as of the made geometry.
// Colours are the caller's alone.
class sglGeoSet : public sglDrawable {
 public:
  enum PrimTypeEnum {
    GEOSET = 0,
    TRIANGLES = 3,
    INDEXED_GEOSET = 10,
    INDEXED_TRIANGLES = 12,
    INDEXED_STRIPS = 13,
    INDEXED_TRIANGLE_STRIPS = 14,
    MONO_INDEXED_STRIPS = 22,
    MONO_INDEXED_TRIANGLE_STRIPS = 23
  };
  // Attribute bindings: none, one value for all, one per primitive, one per vertex.
  enum BindingEnum { OFF = 0, OVERALL = 1, PER_PRIM = 2, PER_VERTEX = 3 };
  // Element data types; 6 is 32-bit float.
  enum DataTypeEnum {
    BYTE = 0,
    UNSIGNED_BYTE = 1,
    SHORT = 2,
    UNSIGNED_SHORT = 3,
    INT = 4,
    UNSIGNED_INT = 5,
    FLOAT = 6,
    DOUBLE = 7
  };

  sglGeoSet() = default;
  ~sglGeoSet() override;

  void setCoordList(sglDataPtr* data, int type, int components, int stride, int offset);
  void setNormalList(int binding, sglDataPtr* data, int type, int stride, int offset);
  void setColorList(int binding, sglDataPtr* data, int type, int components, int stride,
                    int offset);
  sglDataPtr* getCoordList() const { return made().m_coords.data; }
  sglDataPtr* getNormalList() const { return made().m_normals.data; }
  sglDataPtr* getColorList() const { return m_colors.data; }
  const sglAttribute& getCoordAttribute() const { return made().m_coords; }
  const sglAttribute& getNormalAttribute() const { return made().m_normals; }
  const sglAttribute& getColorAttribute() const { return m_colors; }
  int getNormalBinding() const { return made().m_normals.binding; }
  int getColorBinding() const { return m_colors.binding; }

  void setNumPrims(unsigned int n) { make().m_num_prims = n; }
  unsigned int getNumPrims() const { return m_deferred ? deferredNumPrims() : m_num_prims; }
  // True while the geometry is still to be made (see above). Every point such a set makes is
  // a corner of one of its primitives.
  bool isGeometryDeferred() const { return m_deferred; }

  virtual int getPrimType() const { return GEOSET; }

  // Extends `box` by the coordinates (all of them, indexed or not).
  void expandBound(sglBoxBound& box, const sglMat4<float>& matrix) const override;

 protected:
  // For a set that makes its geometry on first use: makeGeometry() is then called once,
  // before the first read or replacement of the coordinates, normals, an index list or the
  // primitive count.
  void deferGeometry() { m_deferred = true; }
  virtual void makeGeometry() {}
  // The primitive count of a set whose geometry is still to be made; by default it is made.
  virtual unsigned int deferredNumPrims() const { return made().m_num_prims; }
  // The set with its geometry made, for reading; the same for replacing.
  const sglGeoSet& made() const {
    if (m_deferred) makeDeferredGeometry();
    return *this;
  }
  sglGeoSet& make() {
    if (m_deferred) makeDeferredGeometry();
    return *this;
  }

 private:
  void makeDeferredGeometry() const;

  mutable bool m_deferred = false;
  sglAttribute m_coords;
  sglAttribute m_normals;
  sglAttribute m_colors;
  unsigned int m_num_prims = 0;
};

// Independent triangles, three coordinates per triangle in order.
class sglTriangleSet : public sglGeoSet {
 public:
  ~sglTriangleSet() override;
  int getPrimType() const override { return TRIANGLES; }
};

// A geometry set whose attributes are reached through index lists.
class sglIndexedGeoSet : public sglGeoSet {
 public:
  ~sglIndexedGeoSet() override;

  void setCoordIndexList(sglDataPtr* indices, int stride, int offset);
  void setNormalIndexList(sglDataPtr* indices, int stride, int offset);
  void setColorIndexList(sglDataPtr* indices, int stride, int offset);
  void setTexCoordIndexList(sglDataPtr* indices, int stride, int offset);
  sglDataPtr* getCoordIndexList() const { return (made(), m_coord_index.data); }
  sglDataPtr* getNormalIndexList() const { return (made(), m_normal_index.data); }
  sglDataPtr* getColorIndexList() const { return (made(), m_color_index.data); }
  sglDataPtr* getTexCoordIndexList() const { return (made(), m_texcoord_index.data); }
  const sglIndexList& getCoordIndexEntry() const { return (made(), m_coord_index); }
  const sglIndexList& getNormalIndexEntry() const { return (made(), m_normal_index); }
  const sglIndexList& getColorIndexEntry() const { return (made(), m_color_index); }
  const sglIndexList& getTexCoordIndexEntry() const { return (made(), m_texcoord_index); }

  int getPrimType() const override { return INDEXED_GEOSET; }

 private:
  sglIndexList m_coord_index;
  sglIndexList m_normal_index;
  sglIndexList m_color_index;
  sglIndexList m_texcoord_index;
};

// Independent triangles through index lists, three entries per triangle.
class sglIndexedTriangleSet : public sglIndexedGeoSet {
 public:
  ~sglIndexedTriangleSet() override;
  int getPrimType() const override { return INDEXED_TRIANGLES; }
};

// Strips through index lists; the primitive count is the number of strips and the strip
// lengths (unsigned ints, in index entries) come in a data array of their own.
class sglIndexedGeoStripSet : public sglIndexedGeoSet {
 public:
  ~sglIndexedGeoStripSet() override;
  void setPrimLengths(sglDataPtr* lengths);
  sglDataPtr* getPrimLengths() const { return m_lengths; }
  int getPrimType() const override { return INDEXED_STRIPS; }

 private:
  sglDataPtr* m_lengths = nullptr;
};

class sglIndexedTriangleStripSet : public sglIndexedGeoStripSet {
 public:
  ~sglIndexedTriangleStripSet() override;
  int getPrimType() const override { return INDEXED_TRIANGLE_STRIPS; }
};

// Strips with one index list serving coordinates, normals, colours and texture coordinates.
class sglMonoIndexedGeoStripSet : public sglGeoSet {
 public:
  ~sglMonoIndexedGeoStripSet() override;
  void setCoordIndexList(sglDataPtr* indices, int stride, int offset);
  sglDataPtr* getCoordIndexList() const { return m_index.data; }
  // The same list under its other name.
  void setIndexList(sglDataPtr* indices, int stride, int offset) {
    setCoordIndexList(indices, stride, offset);
  }
  sglDataPtr* getIndexList() const { return m_index.data; }
  const sglIndexList& getCoordIndexEntry() const { return m_index; }
  void setPrimLengths(sglDataPtr* lengths);
  sglDataPtr* getPrimLengths() const { return m_lengths; }
  int getPrimType() const override { return MONO_INDEXED_STRIPS; }

 private:
  sglIndexList m_index;
  sglDataPtr* m_lengths = nullptr;
};

class sglMonoIndexedTriangleStripSet : public sglMonoIndexedGeoStripSet {
 public:
  ~sglMonoIndexedTriangleStripSet() override;
  int getPrimType() const override { return MONO_INDEXED_TRIANGLE_STRIPS; }
};
