// TEMPORARY stand-ins for the loader's construction and setters, which are written on the
// export driver's own branch. They let the writers and their tests build here. Delete this
// file when the driver is merged.
#include "CPelVRMLLoader.h"

CPelVRMLLoader::CPelVRMLLoader() = default;
CPelVRMLLoader::CPelVRMLLoader(const CPelVRMLLoader& other) = default;
CPelVRMLLoader& CPelVRMLLoader::operator=(const CPelVRMLLoader& other) = default;
CPelVRMLLoader::~CPelVRMLLoader() = default;
void CPelVRMLLoader::SetVantor(CPelVantor* vantor) { m_vantor = vantor; }
void CPelVRMLLoader::SetFileName(const std::string& file_name) { m_file_name = file_name; }
