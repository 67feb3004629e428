import { House, Settings, SlidersVertical, type LucideIcon } from "lucide-react";

export type ViewId = "main" | "mixer" | "settings";

function SidebarItem({ view, active, title, Icon, onSelect }: {
  view: ViewId;
  active: ViewId;
  title: string;
  Icon: LucideIcon;
  onSelect: (view: ViewId) => void;
}) {
  const isActive = view === active;
  return (
    <button
      type="button"
      className={`sidebar-item${isActive ? " active" : ""}`}
      title={title}
      aria-label={title}
      aria-current={isActive ? "page" : undefined}
      onClick={() => onSelect(view)}
    >
      <Icon size={22} />
    </button>
  );
}

export function Sidebar({ active, onSelect }: { active: ViewId; onSelect: (view: ViewId) => void }) {
  return (
    <nav className="sidebar">
      <div className="sidebar-group">
        <SidebarItem view="main" active={active} title="Home" Icon={House} onSelect={onSelect} />
        <SidebarItem view="mixer" active={active} title="Volume Mixer" Icon={SlidersVertical} onSelect={onSelect} />
      </div>
      <div className="sidebar-group">
        <SidebarItem view="settings" active={active} title="Settings" Icon={Settings} onSelect={onSelect} />
      </div>
    </nav>
  );
}
