// The two geometry writers of CPelVRMLLoader that the benchmarks time one by one
// (bench/export_bench.cpp), private to the exporter; the exporter's tests reach them here too.
#pragma once

#include <cstdio>

#include "CPelVRMLLoader.h"

class CPelVRMLLoader_writer_access {
 public:
  static void WriteSglTriangleSet(const CPelVRMLLoader& l, FILE* f, CPelActor* a,
                                  sglTriangleSet* s) {
    l.WriteSglTriangleSet(f, a, s);
  }
  static void WriteSglIndexedTriangleSet(const CPelVRMLLoader& l, FILE* f, CPelActor* a,
                                         sglIndexedTriangleSet* s) {
    l.WriteSglIndexedTriangleSet(f, a, s);
  }
};
