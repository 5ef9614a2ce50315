// The host scene-graph library PelSG and its loader library PelSGdb.
#pragma once

#include "pel_db_root.h"
#include "sgl_bound.h"
#include "sgl_drawable.h"
#include "sgl_loader.h"
#include "sgl_math.h"
#include "sgl_node.h"
#include "sgl_object.h"
#include "sgl_ostream.h"
#include "sgl_primitives.h"
#include "sgl_statelet.h"
