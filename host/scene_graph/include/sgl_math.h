// Small vector and matrix types of the host scene graph.
// Matrices hold 16 values; element 4r + c lies in row r, column c. Points are row vectors
// multiplied on the left (p' = p * M): rows 0 to 2 are the images of the local axes and
// elements 12 to 14 hold the translation.
#pragma once

#include <cmath>
#include <cstddef>

template <typename T>
struct sglVec2 {
  T x{}, y{};

  constexpr sglVec2() = default;
  constexpr sglVec2(T x_, T y_) : x(x_), y(y_) {}

  T& operator[](std::size_t i) { return i == 0 ? x : y; }
  const T& operator[](std::size_t i) const { return i == 0 ? x : y; }
  void set(T x_, T y_) {
    x = x_;
    y = y_;
  }
  T dot(const sglVec2& o) const { return x * o.x + y * o.y; }
  T length() const { return static_cast<T>(std::sqrt(dot(*this))); }

  sglVec2 operator+(const sglVec2& o) const { return {x + o.x, y + o.y}; }
  sglVec2 operator-(const sglVec2& o) const { return {x - o.x, y - o.y}; }
  sglVec2 operator*(T s) const { return {x * s, y * s}; }
  bool operator==(const sglVec2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const sglVec2& o) const { return !(*this == o); }
};

template <typename T>
struct sglVec3 {
  T x{}, y{}, z{};

  constexpr sglVec3() = default;
  constexpr sglVec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  T& operator[](std::size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
  const T& operator[](std::size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }
  void set(T x_, T y_, T z_) {
    x = x_;
    y = y_;
    z = z_;
  }
  T dot(const sglVec3& o) const { return x * o.x + y * o.y + z * o.z; }
  sglVec3 cross(const sglVec3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  T length() const { return static_cast<T>(std::sqrt(dot(*this))); }
  // Scales to unit length and returns the old length; a zero vector stays zero.
  T normalize() {
    T l = length();
    if (l != T(0)) {
      x /= l;
      y /= l;
      z /= l;
    }
    return l;
  }

  sglVec3 operator+(const sglVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  sglVec3 operator-(const sglVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  sglVec3 operator-() const { return {-x, -y, -z}; }
  sglVec3 operator*(T s) const { return {x * s, y * s, z * s}; }
  sglVec3& operator+=(const sglVec3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  sglVec3& operator-=(const sglVec3& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  bool operator==(const sglVec3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const sglVec3& o) const { return !(*this == o); }
};

template <typename T>
struct sglVec4 {
  T x{}, y{}, z{}, w{};

  constexpr sglVec4() = default;
  constexpr sglVec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

  T& operator[](std::size_t i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  const T& operator[](std::size_t i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  void set(T x_, T y_, T z_, T w_) {
    x = x_;
    y = y_;
    z = z_;
    w = w_;
  }
  T dot(const sglVec4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  T length() const { return static_cast<T>(std::sqrt(dot(*this))); }
  bool operator==(const sglVec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const sglVec4& o) const { return !(*this == o); }
};

// Arrays of these types are handed around as raw memory: keep them tightly packed.
static_assert(sizeof(sglVec2<float>) == 2 * sizeof(float));
static_assert(sizeof(sglVec3<float>) == 3 * sizeof(float));
static_assert(sizeof(sglVec4<float>) == 4 * sizeof(float));

template <typename T>
struct sglMat4 {
  T m[16];

  // A new matrix is the identity.
  constexpr sglMat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
  explicit sglMat4(const T* values) {
    for (int i = 0; i < 16; ++i) m[i] = values[i];
  }

  T& operator[](std::size_t i) { return m[i]; }
  const T& operator[](std::size_t i) const { return m[i]; }
  T& operator()(std::size_t row, std::size_t col) { return m[4 * row + col]; }
  const T& operator()(std::size_t row, std::size_t col) const { return m[4 * row + col]; }
  T* data() { return m; }
  const T* data() const { return m; }

  void makeIdent() { *this = sglMat4(); }
  void makeTrans(T x, T y, T z) {
    makeIdent();
    m[12] = x;
    m[13] = y;
    m[14] = z;
  }
  sglVec3<T> getRow(int r) const { return {m[4 * r], m[4 * r + 1], m[4 * r + 2]}; }
  void setRow(int r, const sglVec3<T>& v, T w) {
    m[4 * r] = v.x;
    m[4 * r + 1] = v.y;
    m[4 * r + 2] = v.z;
    m[4 * r + 3] = w;
  }

  // Row-by-column product, sums taken in index order: with row vectors the left factor acts first.
  sglMat4 operator*(const sglMat4& b) const {
    sglMat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        T s = m[4 * i] * b.m[j];
        for (int k = 1; k < 4; ++k) s += m[4 * i + k] * b.m[4 * k + j];
        r.m[4 * i + j] = s;
      }
    return r;
  }
  // The point (p, 1) times the matrix; the fourth column is not applied (affine use).
  sglVec3<T> xformPt(const sglVec3<T>& p) const {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
  }
  // The direction (v, 0) times the matrix.
  sglVec3<T> xformVec(const sglVec3<T>& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
  }
  bool operator==(const sglMat4& o) const {
    for (int i = 0; i < 16; ++i)
      if (m[i] != o.m[i]) return false;
    return true;
  }
  bool operator!=(const sglMat4& o) const { return !(*this == o); }
};
