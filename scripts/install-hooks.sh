#!/usr/bin/env bash
# Installs the repository's git hooks: a pre-commit hook that refuses a commit whose staged
# C++ files are not formatted (scripts/check-format.sh --staged). `git commit --no-verify`
# passes it by.
set -euo pipefail
cd "$(dirname "$0")/.."
hooks=$(git rev-parse --git-path hooks)
hook=$hooks/pre-commit
marker='# installed by scripts/install-hooks.sh'
if [[ -e $hook ]] && ! grep -qF "$marker" "$hook"; then
  echo "install-hooks: $hook exists and is not ours: left as it is" >&2
  exit 1
fi
mkdir -p "$hooks"
cat >"$hook" <<HOOK
#!/usr/bin/env bash
$marker
exec bash "\$(git rev-parse --show-toplevel)/scripts/check-format.sh" --staged
HOOK
chmod +x "$hook"
echo "install-hooks: $hook checks the format of each commit"
