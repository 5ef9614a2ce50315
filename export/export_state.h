// What one export keeps besides the open file: the first failure, and the texture images it
// has placed in the Textures folder, so that each image is converted and written once and
// every URL names a file that was written.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class sglTexture2D;

namespace pel_export {

class ExportState {
 public:
  // Records a failure to write `file`: `error` is its errno value (EIO stands in for 0). The
  // first failure is the export's; each one goes to the host log.
  void fail(int error, const std::string& file);
  bool failed() const { return m_error != 0 || m_stream_error != 0; }
  int error() const { return m_error; }
  // Notes that the output stream showed an error, with the errno of that moment; the
  // export stops writing, and the driver reports it when it closes the file.
  void stream_failed(int error) {
    if (m_stream_error == 0) m_stream_error = error ? error : EIO;
  }
  int stream_error() const { return m_stream_error; }

  // The URL ("Textures/NAME.jpg", relative to the output file) of the texture image at
  // `source` once it stands in the Textures folder beside `output_file`: a file named *.jpg
  // copied, any other image converted to JPEG. "" when it has no place there (the reason is
  // on the host log).
  std::string place_image_file(const std::string& source, const std::string& output_file);
  // The same for a texture that has pixels but no image file (a PixelTexture), written
  // straight from its pixels.
  std::string place_pixels(const sglTexture2D& texture, const std::string& output_file);

 private:
  // The folder of the textures beside `output_file`, made if missing; "" when it cannot be.
  std::string texture_folder(const std::string& output_file);
  // The URL of `bytes` in `folder` under `base`.jpg, or the first of `base`_2.jpg,
  // `base`_3.jpg, ... that is free or already holds these very bytes.
  std::string place_bytes(const std::string& folder, const std::string& base,
                          const std::vector<std::uint8_t>& bytes);

  int m_error = 0;
  int m_stream_error = 0;
  std::map<std::string, std::string> m_folders;    // output folder -> texture folder
  std::map<std::string, std::string> m_file_urls;  // source path -> URL ("" failed)
  std::map<const sglTexture2D*, std::string> m_pixel_urls;
};

}  // namespace pel_export
