// The studio's page: plain HTML, CSS and JavaScript files installed with the program (or copied
// beside it in a build tree), served by their fixed names only.
#pragma once

#include <string>

namespace zelmar::studio {

// The page's folder: "studio-page" beside the running program (a build tree), else
// ../share/zelmar2/studio from the program's folder (an installation). Empty when neither holds
// the page.
std::string find_page_folder();

// The content and media type of the page file that `url_path` names ("/" is the page itself).
// False for any other path: no request reaches a file that is not one of the page's own.
bool read_page_file(const std::string& folder, const std::string& url_path, std::string& content,
                    std::string& media_type);

}  // namespace zelmar::studio
