import logo from "../../assets/tavu_logo_on.png";
import { Backdrop } from "./Backdrop";

export function SplashScreen() {
  return (
    <div className="splash" role="status">
      <Backdrop />
      <div className="splash-mark">
        <div className="splash-ring" />
        <img className="splash-logo" src={logo} alt="Tavu Logo" />
      </div>
      <div className="splash-text">
        <h1 className="splash-title">Tavu</h1>
        <p className="splash-status">Initializing...</p>
      </div>
    </div>
  );
}
