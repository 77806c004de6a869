#pragma once
// Whether a site build or a publish run is going on in this program: each
// refuses to start while the other runs. Kept apart from the generator so
// that publishing links none of the page and picture code.

// The publish window marks its run here; a build is refused meanwhile, and a
// publish run should not start while a build is running.
void SetPublishRunActive(bool active);
bool PublishRunActive();
void SetWebBuildRunning(bool running);
bool WebBuildRunning();
