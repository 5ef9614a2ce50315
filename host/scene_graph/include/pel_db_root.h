// The database root a file loader hands back: it holds the loaded scene.
#pragma once

class sglNode;

class CPelDBRoot {
 public:
  CPelDBRoot() = default;
  // Releases the scene.
  virtual ~CPelDBRoot();
  CPelDBRoot(const CPelDBRoot&) = delete;
  CPelDBRoot& operator=(const CPelDBRoot&) = delete;

  // Takes a reference on `root` (null allowed) and releases the scene held before.
  void SetSglRoot(sglNode* root);
  sglNode* GetSglRoot() const { return m_root; }

 private:
  sglNode* m_root = nullptr;
};
