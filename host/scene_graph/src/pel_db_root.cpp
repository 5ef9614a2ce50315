// The database root handed back by file loaders.
#include "pel_db_root.h"

#include "sgl_node.h"

CPelDBRoot::~CPelDBRoot() {
  if (m_root) m_root->unref();
}

void CPelDBRoot::SetSglRoot(sglNode* root) { sglAssignRef(m_root, root); }
